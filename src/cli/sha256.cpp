// SPDX-License-Identifier: MIT
#include "cli/sha256.h"

#include <nettle/sha2.h>

#include "system/lazy_library.h"

namespace cli {

namespace {

struct NettleCalls {
    decltype(&nettle_sha256_init) init;
    decltype(&nettle_sha256_update) update;
    decltype(&nettle_sha256_digest) digest;
};

const NettleCalls& Nettle()
{
    static sys::LazyLibrary library(SOWILAK_NETTLE_SONAME);
    static const NettleCalls calls{
        library.Get<decltype(nettle_sha256_init)>("nettle_sha256_init"),
        library.Get<decltype(nettle_sha256_update)>("nettle_sha256_update"),
        library.Get<decltype(nettle_sha256_digest)>("nettle_sha256_digest"),
    };
    return calls;
}

}  // namespace

Sha256Digest Sha256(const uint8_t* data, size_t size)
{
    static_assert(std::tuple_size_v<Sha256Digest> == SHA256_DIGEST_SIZE);
    const NettleCalls& nettle = Nettle();
    sha256_ctx ctx;
    nettle.init(&ctx);
    nettle.update(&ctx, size, data);
    Sha256Digest digest{};
    nettle.digest(&ctx, digest.size(), digest.data());
    return digest;
}

}  // namespace cli
