#include "base/RandomUuid.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace tirn {

namespace {

struct RandomBytes {
    std::array<unsigned char, 4096> bytes{};
    size_t used = sizeof(bytes);
};

} // namespace

QUuid RandomUuid::make()
{
    thread_local RandomBytes pool;
    constexpr size_t size = 16;
    if (pool.used + size > pool.bytes.size()) {
        size_t filled = 0;
        while (filled < pool.bytes.size()) {
            const ssize_t got = getrandom(pool.bytes.data() + filled, pool.bytes.size() - filled, 0);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                // No kernel source (a very old kernel, a sandbox refusing the call).
                return QUuid::createUuid();
            }
            filled += size_t(got);
        }
        pool.used = 0;
    }
    std::array<unsigned char, size> raw{};
    std::memcpy(raw.data(), pool.bytes.data() + pool.used, size);
    // What is handed out is never handed out again.
    std::memset(pool.bytes.data() + pool.used, 0, size);
    pool.used += size;
    raw[6] = (raw[6] & 0x0f) | 0x40; // version 4: random
    raw[8] = (raw[8] & 0x3f) | 0x80; // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(raw.data()), qsizetype(size)));
}

} // namespace tirn
