/* Packs the project folder argv[1] into argv[2], unpacks it below argv[3], prints the top-level name. */
#include <quillon/quillon_c.h>

#include <stdio.h>
#include <string.h>

/* Stops one unit short of capacity, so the closing zero fits; longer text is cut. Casting through
   unsigned char keeps a byte such as 0xE9 at 0x00E9, where a signed char would give 0xFFE9. */
static void widen(const char* ascii, uint16_t* out, size_t capacity) {
    size_t i = 0;
    for (; ascii[i] != '\0' && i + 1 < capacity; ++i) out[i] = (uint16_t)(unsigned char)ascii[i];
    out[i] = 0;
}

int main(int argc, char** argv) {
    uint16_t folder[QUILLON_NAME_CAPACITY], archive[QUILLON_NAME_CAPACITY], destination[QUILLON_NAME_CAPACITY];
    uint16_t name[QUILLON_NAME_CAPACITY];
    int32_t length, i;
    if (argc != 4) return 2;
    widen(argv[1], folder, QUILLON_NAME_CAPACITY);
    widen(argv[2], archive, QUILLON_NAME_CAPACITY);
    widen(argv[3], destination, QUILLON_NAME_CAPACITY);
    if (quillon_zip_directory(folder, archive) != 0) return 1;
    length = quillon_unzip_file(archive, destination, name, QUILLON_NAME_CAPACITY);
    /* A length of zero or less prints only the newline and ends in exit code 1. */
    for (i = 0; i < length; ++i) putchar((char)name[i]);
    putchar('\n');
    return length > 0 ? 0 : 1;
}
