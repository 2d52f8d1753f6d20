#include "metadata/tag_batch.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/sys.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {

Result<TrackTags> readTagsOfFile(const std::string& path) {
    const UniqueFd fd = TRY(openForReading(path));
    ByteStream stream = ByteStream::overFile(fd.get());
    return readTrackTags(stream);
}

namespace {

// Hands out the paths one at a time to whichever thread asks next.
class Batch {
  public:
    Batch(const std::vector<std::string>& paths, std::vector<Result<TrackTags>>& out)
        : paths_(paths), out_(out) {}

    void work() noexcept {
        try {
            for (size_t i = next_++; i < paths_.size() && !stopped_; i = next_++) {
                out_[i] = readTagsOfFile(paths_[i]);
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            stopped_ = true;
        }
    }

    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    const std::vector<std::string>& paths_;
    std::vector<Result<TrackTags>>& out_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths) {
    // Each slot is written by the one thread that took its path.
    std::vector<Result<TrackTags>> results(paths.size());
    Batch batch(paths, results);
    {
        std::vector<std::jthread> pool;
        const size_t threads = std::min(kReadsInFlight, paths.size());
        // This thread reads too, so one file needs no thread at all.
        try {
            pool.reserve(threads);
            for (size_t i = 1; i < threads; ++i) pool.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            // Fewer threads (none, at worst) read the same files.
        } catch (const std::bad_alloc&) {
        }
        batch.work();
    }  // joins
    batch.rethrow();
    return results;
}

}  // namespace shelver::metadata
