#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velkor::platform {

// A serial dispatch queue: one worker thread of its own runs the submitted tasks one after
// another, in submission order.
//
// Ownership: the queue owns its thread. The destructor (and stop()) stops accepting tasks, lets
// the tasks already submitted run to their end, and joins the thread; a task that blocks (a
// socket read) must be unblocked by its owner first, for example by shutting down the socket.
// Calling stop() or destroying the queue from one of its own tasks is not allowed.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    virtual ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Queues task and returns at once. False (and the task is dropped) once the queue is stopped.
    bool async(std::function<void()> task);
    // Runs task on the queue and waits for it; false when the queue is stopped. Must not be called
    // from the queue's own thread.
    bool sync(const std::function<void()>& task);
    // True on the queue's own worker thread.
    bool isCurrent() const;

    // Stops accepting tasks, runs those already queued, joins the worker. Idempotent.
    void stop();

private:
    void run();

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

// Queues fn into the Qt main event loop (the main queue); callable from any thread. The function
// runs on the main thread in a later turn of the loop, never inside this call. Dropped (with a
// system-log line) when no QCoreApplication exists.
void dispatchMain(std::function<void()> fn);

}  // namespace velkor::platform
