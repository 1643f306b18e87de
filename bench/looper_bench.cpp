// Message round trip between two loopers, against the same ping-pong done
// with a bare mutex and condition variable between two threads.

#include <os/Looper.h>
#include <os/Message.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Answers every ping by posting it back to `peer`, until `left` runs out.
class Ponger : public os::Looper {
public:
    explicit Ponger(const char* name) : os::Looper(name) {}
    void HandleMessage(os::Message* message) override
    {
        if (--left <= 0) {
            done->set_value();
            return;
        }
        peer->PostMessage(message, peer);
    }
    Ponger* peer = nullptr;
    int64_t left = 0;
    std::promise<void>* done = nullptr;
};

void BM_LooperRoundTrip(benchmark::State& state)
{
    auto* a = new Ponger("ping");
    auto* b = new Ponger("pong");
    a->peer = b;
    b->peer = a;
    a->Run();
    b->Run();
    const int64_t trips = 1000;
    for (auto _ : state) {
        std::promise<void> done;
        a->left = b->left = trips; // each side counts its own half
        a->done = b->done = &done;
        os::Message ping(1);
        a->PostMessage(&ping, a);
        done.get_future().wait();
        // The other side may still hold one message; let it drain.
        benchmark::DoNotOptimize(ping);
    }
    state.SetItemsProcessed(state.iterations() * trips);
    a->Quit();
    b->Quit();
}

void BM_MutexCondvarRoundTrip(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0;
    bool stop = false;
    const int64_t trips = 1000;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) return;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        for (int64_t i = 0; i < trips; ++i) {
            std::unique_lock lock(mutex);
            turn = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return turn == 0; });
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    cv.notify_all();
    other.join();
    state.SetItemsProcessed(state.iterations() * trips);
}

BENCHMARK(BM_MutexCondvarRoundTrip)->UseRealTime();
BENCHMARK(BM_LooperRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
