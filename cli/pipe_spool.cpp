// The spool of a pipe, with a first look at its bytes through libsndfile.
#include "cli/pipe_spool.h"

#include "cli/temporary_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace sorvex::cli
{
namespace
{

// Bytes of a pipe taken before its format is checked: far more than any header's start.
constexpr std::size_t kSpoolBlockBytes = 1 << 16;
// A format known by its length alone (HTK) is told only at the end; any other pipe that has no
// format libsndfile knows stops here.
constexpr std::size_t kMostUnrecognisedBytes = std::size_t{16} << 20;

// The first bytes of a spool as libsndfile reads them, through calls of its own so that the
// spool's descriptor and position stay as they are.
struct SpoolStart {
    int spool;
    sf_count_t length;
    sf_count_t at = 0;
};

sf_count_t SpoolLength(void* start)
{
    return static_cast<SpoolStart*>(start)->length;
}

sf_count_t SpoolSeek(sf_count_t offset, int whence, void* opaque)
{
    SpoolStart& start = *static_cast<SpoolStart*>(opaque);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? start.at : start.length;
    start.at = std::clamp<sf_count_t>(base + offset, 0, start.length);
    return start.at;
}

sf_count_t SpoolRead(void* data, sf_count_t bytes, void* opaque)
{
    SpoolStart& start = *static_cast<SpoolStart*>(opaque);
    const ssize_t got = pread(start.spool, data, static_cast<std::size_t>(bytes), start.at);
    start.at += std::max<ssize_t>(got, 0);
    return std::max<ssize_t>(got, 0);
}

sf_count_t SpoolWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t SpoolTell(void* start)
{
    return static_cast<SpoolStart*>(start)->at;
}

// True unless libsndfile refuses the spool's first bytes as no format it knows: an endless pipe
// of anything else is refused before it fills the disk.
bool MayBeSoundFile(int spool, off_t length)
{
    SF_VIRTUAL_IO calls = {SpoolLength, SpoolSeek, SpoolRead, SpoolWrite, SpoolTell};
    SpoolStart start{spool, length};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&calls, SFM_READ, &info, &start);
    const bool unrecognised = file == nullptr && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    if (file != nullptr) { sf_close(file); }
    return !unrecognised;
}

} // namespace

int SpoolPipe(int pipe, std::string& reason)
{
    const int spool = CreateUnlinkedTemporary(reason);
    if (spool < 0) { return -1; }
    std::vector<uint8_t> block(kSpoolBlockBytes);
    off_t spooled = 0;
    bool checked = false;
    bool recognised = true;
    for (;;) {
        const ssize_t got = read(pipe, block.data(), block.size());
        if (got < 0 && errno == EINTR) { continue; }
        if (got < 0) {
            reason = "read failed at byte " + std::to_string(spooled) + ": " +
                     std::string(std::strerror(errno));
            break;
        }
        if (!checked && spooled >= static_cast<off_t>(kSpoolBlockBytes)) {
            checked = true;
            recognised = MayBeSoundFile(spool, spooled);
        }
        // At the end, or at the limit of a refused format, the open that follows tells the
        // format in libsndfile's words.
        if (got == 0 || (!recognised && spooled >= static_cast<off_t>(kMostUnrecognisedBytes))) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(spool, block.data() + done,
                                       static_cast<std::size_t>(got - done), spooled + done);
            if (put < 0 && errno == EINTR) { continue; }
            if (put < 0) {
                reason = "cannot keep the input in a temporary file: " +
                         std::string(std::strerror(errno));
                close(spool);
                return -1;
            }
            done += put;
        }
        spooled += got;
    }
    if (reason.empty() && lseek(spool, 0, SEEK_SET) == 0) { return spool; }
    if (reason.empty()) {
        reason = "cannot read back the temporary file: " + std::string(std::strerror(errno));
    }
    close(spool);
    return -1;
}

} // namespace sorvex::cli
