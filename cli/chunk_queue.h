// A bounded queue of fixed buffers between two threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sorvex::cli
{

// Fixed buffers handed from one thread to another in order. One producer and one consumer, and
// built for that pair alone: a single thread calls Acquire, Publish and Finish, a single other
// thread calls Take and Release, and either may Close. The producer Acquires a free chunk, fills
// it and Publishes it; the consumer Takes it and Releases it back. A side with nothing to do
// waits for half the chunks, not one, so the two wake each other once a batch. Finish lets the
// consumer drain what was published; Close stops both at once: every later Acquire and Take
// returns null. All memory is taken at construction, so the queue never grows.
class CChunkQueue
{
public:
    struct Chunk {
        std::vector<uint8_t> bytes;
        std::size_t used = 0; // bytes filled
        uint32_t frames = 0;  // frames they hold
        // Input the decoding was given before the chunk's output was made (output chunks of a
        // stage that follows the input only), and whether its end came after it.
        std::vector<uint8_t> given;
        uint32_t givenFrames = 0;
        bool inputEnded = false;
    };

    // givenBytes: room for given input in each chunk.
    CChunkQueue(std::size_t depth, std::size_t chunkBytes, std::size_t givenBytes = 0);
    CChunkQueue(const CChunkQueue&) = delete;
    CChunkQueue& operator=(const CChunkQueue&) = delete;

    // A free chunk to fill (emptied); null once closed.
    Chunk* Acquire();
    void Publish(Chunk* chunk);
    // The oldest published chunk; null once closed, or once finished and drained.
    Chunk* Take();
    void Release(Chunk* chunk);
    void Finish();
    void Close();

private:
    std::vector<Chunk> chunks;
    std::vector<Chunk*> idle;      // a stack
    std::vector<Chunk*> published; // a ring of chunks.size() slots
    std::size_t batch;             // chunks a waiting side waits for
    std::size_t head = 0;
    std::size_t count = 0;
    bool finished = false;
    bool closed = false;
    std::mutex lock;
    std::condition_variable changed;
};

} // namespace sorvex::cli
