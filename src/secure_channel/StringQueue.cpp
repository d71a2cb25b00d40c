#include "StringQueue.h"

#include <cstring>

namespace velkor::secure_channel {

StringQueue::StringQueue(int capacity) : buffer(new char[capacity]), size(capacity) {}

StringQueue::~StringQueue() {
    delete[] buffer;
}

int StringQueue::GetSize() const {
    return (tail - head + size) % size;
}

int StringQueue::GetMaxSize() const {
    return size;
}

void StringQueue::init() {
    std::memset(buffer, 0, size);
    head = tail = 0;
}

bool StringQueue::Enqueue(const char* data, int n) {
    if (n <= 0) {
        return n == 0;
    }
    if (GetSize() + n >= size) {
        return false;
    }
    if (tail + n >= size) {
        const int first = size - 1 - tail;
        std::memcpy(buffer + tail + 1, data, first);
        std::memcpy(buffer, data + first, n - first);
        tail = tail + n - size;
    } else {
        std::memcpy(buffer + tail + 1, data, n);
        tail += n;
    }
    return true;
}

bool StringQueue::Dequeue(char* out, int n, int peek) {
    if (n <= 0) {
        return n == 0;
    }
    if (GetSize() < n) {
        return false;
    }
    if (head + n >= size) {
        const int first = size - 1 - head;
        std::memcpy(out, buffer + head + 1, first);
        std::memcpy(out + first, buffer, n - first);
        if (!peek) {
            head = head + n - size;
        }
    } else {
        std::memcpy(out, buffer + head + 1, n);
        if (!peek) {
            head += n;
        }
    }
    return true;
}

}  // namespace velkor::secure_channel
