/* Packs a project folder, lists the archive, reads its project.json, and unpacks it:
 *     pack_and_read FOLDER ARCHIVE DESTINATION */
#include <quillon/quillon_c.h>

#include <stdio.h>
#include <string.h>

/* Runs one archive through the C interface from start to finish, with main checking result codes
   as it goes. The pack and unpack calls each hand back a report, and print_report both prints and
   frees it, so anything needed from a report must be taken before that call. The archive handle
   lives only between those two steps. The exit code is 2 for a wrong argument count and 1 for a
   failure. */
static int32_t show_progress(void* context, const quillon_progress* progress) {
    (void)context;
    fprintf(stderr, "%lu of %lu files\n", (unsigned long)progress->entries_done,
            (unsigned long)progress->entries_total);
    return QUILLON_CONTINUE; /* QUILLON_STOP would cancel, keeping an earlier archive */
}

/* Says what failed, file by file, and frees the report. */
static void print_report(quillon_report* report) {
    quillon_report_summary summary = {0};
    uint64_t i;
    /* The size field is filled in before the call, as for each struct here that the library fills. */
    summary.size = sizeof summary;
    quillon_report_get_summary(report, &summary);
    for (i = 0; i < summary.item_count; ++i) {
        quillon_report_item item = {0};
        item.size = sizeof item;
        quillon_report_get_item(report, i, &item);
        fprintf(stderr, "%s: %s\n", item.path[0] != '\0' ? item.path : item.entry_name, item.message);
    }
    quillon_report_free(report);
}

int main(int argc, char** argv) {
    const char* excludes[] = {".git", "*.log"};
    quillon_pack_options options;
    quillon_report* report = NULL;
    quillon_archive* archive = NULL;
    quillon_report_summary summary = {0};
    quillon_result result;
    uint32_t count = 0, i;
    if (argc != 4) return 2;

    quillon_pack_options_init(&options);
    options.exclude_patterns = excludes;
    options.exclude_count = 2;
    options.progress = show_progress;
    result = quillon_pack(argv[1], argv[2], &options, &report);
    /* Comes before the result check so that the report is also freed when packing failed. */
    print_report(report);
    if (result != QUILLON_OK) {
        fprintf(stderr, "pack: %s\n", quillon_result_text(result));
        return 1;
    }

    if (quillon_archive_open(argv[2], NULL, &archive) != QUILLON_OK) return 1;
    quillon_archive_entry_count(archive, &count);
    for (i = 0; i < count; ++i) {
        quillon_entry entry = {0};
        entry.size = sizeof entry;
        if (quillon_archive_get_entry(archive, i, &entry) != QUILLON_OK) continue;
        printf("%8lu  %s\n", (unsigned long)entry.uncompressed_size, entry.name);
        /* The slash demands a parent folder: "demo/project.json" matches, a bare "project.json"
           does not. */
        if (strstr(entry.name, "/project.json") != NULL) {
            char json[4096];
            uint64_t length = 0;
            /* One byte is held back for the terminator: at most 4095 bytes arrive, so json[length]
               stays inside the array. */
            if (quillon_archive_read_entry_to_memory(archive, i, json, sizeof json - 1, &length) == QUILLON_OK) {
                json[length] = '\0';
                printf("project.json: %s", json);
            }
        }
    }
    quillon_archive_close(archive);

    result = quillon_unpack(argv[2], argv[3], NULL, &report);
    summary.size = sizeof summary;
    quillon_report_get_summary(report, &summary);
    printf("unpacked %s: %s\n", summary.top_level_name, quillon_result_text(result));
    print_report(report);
    return result == QUILLON_OK ? 0 : 1;
}
