// Threads that stay alive while a library is loaded and unloaded under
// them, as in a plug-in host's worker pool: on each round every worker runs
// the round's task once with its own number and hands back a text.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace verify {

class LiveWorkers {
public:
    using Task = std::function<std::wstring(int worker)>;

    explicit LiveWorkers(int count) : texts_(count) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { run(i); });
    }
    ~LiveWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    LiveWorkers(const LiveWorkers&) = delete;
    LiveWorkers& operator=(const LiveWorkers&) = delete;

    // Every worker runs task once; their texts in the workers' order.
    std::vector<std::wstring> round(Task task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        done_ = 0;
        ++round_;
        wake_.notify_all();
        finished_.wait(lock, [&] { return done_ == static_cast<int>(threads_.size()); });
        return texts_;
    }

private:
    void run(int i) {
        int seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            const Task task = task_;
            lock.unlock();
            std::wstring text = task(i);
            lock.lock();
            texts_[i] = std::move(text);
            if (++done_ == static_cast<int>(threads_.size())) finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    std::vector<std::wstring> texts_;
    Task task_;
    int round_ = 0, done_ = 0;
    bool stop_ = false;
};

}  // namespace verify
