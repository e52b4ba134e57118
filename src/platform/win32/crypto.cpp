// The cryptographic primitives through CNG (bcrypt.dll), which every Windows since Vista has
// (PBKDF2 since Windows 7); declared here, as kernel32.h declares its functions.
#include "platform/crypto.h"

#include <new>

namespace quillon::platform {
namespace {

using NTSTATUS = long;
using ULONG = unsigned long;
using Handle = void*;

// Derives keys with PBKDF2, encrypts AES blocks and computes HMAC-SHA1, each over a CNG provider
// that closes itself. The two classes keep their provider and a single key or hash handle in a
// State, and must be keyed before use: set_key before encrypt_blocks, start before update and
// finish. Constructors report nothing; a failed allocation or provider shows up as false from the
// methods called later.
constexpr NTSTATUS STATUS_SUCCESS = 0;
// Makes the provider's hashes keyed, so that the secret given to BCryptCreateHash is used;
// BCryptDeriveKeyPBKDF2 also needs a provider opened this way.
constexpr ULONG BCRYPT_ALG_HANDLE_HMAC_FLAG = 0x00000008;

extern "C" {
__declspec(dllimport) NTSTATUS __stdcall BCryptOpenAlgorithmProvider(Handle* algorithm, const wchar_t* id,
                                                                     const wchar_t* implementation, ULONG flags);
__declspec(dllimport) NTSTATUS __stdcall BCryptCloseAlgorithmProvider(Handle algorithm, ULONG flags);
__declspec(dllimport) NTSTATUS __stdcall BCryptSetProperty(Handle object, const wchar_t* property, unsigned char* input,
                                                           ULONG input_size, ULONG flags);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptGenerateSymmetricKey(Handle algorithm, Handle* key, unsigned char* object, ULONG object_size,
                                         unsigned char* secret, ULONG secret_size, ULONG flags);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptEncrypt(Handle key, unsigned char* input, ULONG input_size, void* padding, unsigned char* iv,
                            ULONG iv_size, unsigned char* output, ULONG output_size, ULONG* result, ULONG flags);
__declspec(dllimport) NTSTATUS __stdcall BCryptDestroyKey(Handle key);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptCreateHash(Handle algorithm, Handle* hash, unsigned char* object, ULONG object_size,
                               unsigned char* secret, ULONG secret_size, ULONG flags);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptHashData(Handle hash, unsigned char* input, ULONG input_size, ULONG flags);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptFinishHash(Handle hash, unsigned char* output, ULONG output_size, ULONG flags);
__declspec(dllimport) NTSTATUS __stdcall BCryptDestroyHash(Handle hash);
__declspec(dllimport) NTSTATUS
    __stdcall BCryptDeriveKeyPBKDF2(Handle prf, unsigned char* password, ULONG password_size, unsigned char* salt,
                                    ULONG salt_size, unsigned long long iterations, unsigned char* key, ULONG key_size,
                                    ULONG flags);
}

// The algorithm names and properties CNG knows them by.
constexpr wchar_t AES_ALGORITHM[] = L"AES";
constexpr wchar_t SHA1_ALGORITHM[] = L"SHA1";
constexpr wchar_t CHAINING_MODE[] = L"ChainingMode";
constexpr wchar_t CHAINING_MODE_ECB[] = L"ChainingModeECB";

// An algorithm provider, closed with its owner.
class Provider {
public:
    Provider(const wchar_t* id, ULONG flags) {
        // A failed open leaves the handle null, which the users of get() test for and which keeps
        // the destructor from closing it.
        if (BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags) != STATUS_SUCCESS) handle_ = nullptr;
    }
    ~Provider() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    // A copy would close the same handle a second time.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    Handle get() const { return handle_; }

private:
    Handle handle_ = nullptr;
};

// CNG declares its input parameters without const; the cast is meant for buffers that the call
// just reads.
unsigned char* bytes(const std::uint8_t* data) { return const_cast<unsigned char*>(data); }

}  // namespace

bool derive_key_pbkdf2_sha1(const std::uint8_t* password, std::size_t password_size, const std::uint8_t* salt,
                            std::size_t salt_size, std::uint32_t iterations, std::uint8_t* key, std::size_t key_size) {
    Provider hmac(SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (hmac.get() == nullptr) return false;
    // CNG refuses an empty password given as a null pointer only; a zero-length one is fine.
    static const std::uint8_t nothing = 0;
    // The size stays 0 when &nothing is passed, so the value of that byte never enters the derived
    // key.
    return BCryptDeriveKeyPBKDF2(hmac.get(), bytes(password_size > 0 ? password : &nothing),
                                 static_cast<ULONG>(password_size), bytes(salt), static_cast<ULONG>(salt_size),
                                 iterations, key, static_cast<ULONG>(key_size), 0) == STATUS_SUCCESS;
}

struct AesEncryption::State {
    Provider aes{AES_ALGORITHM, 0};
    Handle key = nullptr;
    // The body runs before the members are destroyed, so the key is gone by the time aes closes
    // the provider it was made from.
    ~State() {
        if (key != nullptr) BCryptDestroyKey(key);
    }
};

// When memory runs out state_ is null, which both methods check before they use it.
AesEncryption::AesEncryption() : state_(new (std::nothrow) State) {}
AesEncryption::~AesEncryption() = default;

bool AesEncryption::set_key(const std::uint8_t* key, std::size_t key_size) {
    // An object takes one key: a second call is refused, because a new handle in state_->key would
    // lose the one that ~State destroys.
    if (!state_ || state_->aes.get() == nullptr || state_->key != nullptr) return false;
    // The AES key lengths in bytes, for 128, 192 and 256 bits.
    if (key_size != 16 && key_size != 24 && key_size != 32) return false;
    // The mode must be set before the key is generated, because a key takes its chaining mode from
    // the provider at creation. The size is in bytes and includes the terminator: 16 wide
    // characters of 2 bytes make 32.
    if (BCryptSetProperty(state_->aes.get(), CHAINING_MODE,
                          bytes(reinterpret_cast<const std::uint8_t*>(CHAINING_MODE_ECB)), sizeof CHAINING_MODE_ECB,
                          0) != STATUS_SUCCESS) {
        return false;
    }
    // The null object with size 0 leaves it to CNG to allocate and free the memory of the key
    // object.
    return BCryptGenerateSymmetricKey(state_->aes.get(), &state_->key, nullptr, 0, bytes(key),
                                      static_cast<ULONG>(key_size), 0) == STATUS_SUCCESS;
}

// Encrypts in place. ECB treats each block on its own and takes no IV, so nothing carries over
// between calls and any chaining or counter is the caller's work.
bool AesEncryption::encrypt_blocks(std::uint8_t* blocks, std::size_t count) {
    if (!state_ || state_->key == nullptr) return false;
    const auto size = static_cast<ULONG>(count * AES_BLOCK_SIZE);
    ULONG written = 0;
    // Flags 0 mean no padding, so the output is exactly as long as the input and fits the same
    // buffer; any other written size counts as failure.
    return BCryptEncrypt(state_->key, blocks, size, nullptr, nullptr, 0, blocks, size, &written, 0) == STATUS_SUCCESS &&
           written == size;
}

struct HmacSha1::State {
    Provider hmac{SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG};
    Handle hash = nullptr;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
};

HmacSha1::HmacSha1() : state_(new (std::nothrow) State) {}
HmacSha1::~HmacSha1() = default;

// Refuses a second call, as set_key does, so the handle that ~State destroys is never overwritten.
bool HmacSha1::start(const std::uint8_t* key, std::size_t key_size) {
    if (!state_ || state_->hmac.get() == nullptr || state_->hash != nullptr) return false;
    return BCryptCreateHash(state_->hmac.get(), &state_->hash, nullptr, 0, bytes(key), static_cast<ULONG>(key_size),
                            0) == STATUS_SUCCESS;
}

// Successive calls add to one message: "ab" and then "c" give the same digest as "abc" at once.
bool HmacSha1::update(const std::uint8_t* data, std::size_t size) {
    if (!state_ || state_->hash == nullptr) return false;
    return BCryptHashData(state_->hash, bytes(data), static_cast<ULONG>(size), 0) == STATUS_SUCCESS;
}

// The hash handle stays set afterwards, so start still refuses: one object serves one message.
bool HmacSha1::finish(std::uint8_t (&digest)[SHA1_DIGEST_SIZE]) {
    if (!state_ || state_->hash == nullptr) return false;
    return BCryptFinishHash(state_->hash, digest, SHA1_DIGEST_SIZE, 0) == STATUS_SUCCESS;
}

}  // namespace quillon::platform
