// The chunk queue: a stack of idle chunks and a ring of published ones under one lock.
#include "cli/chunk_queue.h"

#include <algorithm>

namespace sorvex::cli
{

CChunkQueue::CChunkQueue(std::size_t depth, std::size_t chunkBytes, std::size_t givenBytes)
    : chunks(depth), batch(std::max<std::size_t>(1, depth / 2))
{
    idle.reserve(depth);
    published.resize(depth);
    for (Chunk& chunk : chunks) {
        chunk.bytes.resize(chunkBytes);
        chunk.given.resize(givenBytes);
        idle.push_back(&chunk);
    }
}

CChunkQueue::Chunk* CChunkQueue::Acquire()
{
    std::unique_lock<std::mutex> guard(lock);
    // A side that has to wait sleeps until a batch is ready, so the two threads wake each other
    // once a batch instead of once a chunk.
    if (idle.empty()) {
        changed.wait(guard, [this] { return closed || idle.size() >= batch; });
    }
    if (closed) { return nullptr; }
    Chunk* const chunk = idle.back();
    idle.pop_back();
    chunk->used = 0;
    chunk->frames = 0;
    chunk->givenFrames = 0;
    chunk->inputEnded = false;
    return chunk;
}

void CChunkQueue::Publish(Chunk* chunk)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard(lock);
        published[(head + count) % published.size()] = chunk;
        ++count;
        wake = count == batch;
    }
    if (wake) { changed.notify_all(); }
}

CChunkQueue::Chunk* CChunkQueue::Take()
{
    std::unique_lock<std::mutex> guard(lock);
    if (count == 0) {
        changed.wait(guard, [this] { return closed || finished || count >= batch; });
    }
    if (closed || count == 0) { return nullptr; }
    Chunk* const chunk = published[head];
    head = (head + 1) % published.size();
    --count;
    return chunk;
}

void CChunkQueue::Release(Chunk* chunk)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard(lock);
        idle.push_back(chunk);
        wake = idle.size() == batch;
    }
    if (wake) { changed.notify_all(); }
}

void CChunkQueue::Finish()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    changed.notify_all();
}

void CChunkQueue::Close()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    changed.notify_all();
}

} // namespace sorvex::cli
