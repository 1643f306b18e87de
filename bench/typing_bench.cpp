// What one key costs in a text field that already holds a long text: a
// character typed at the end and taken back by BackSpace, through the
// input router to the field's window, settled as the Dock settles a
// command. The figure is the time a key takes at each length; the
// baseline is the same pair of keys in a field of a few characters, run
// alongside. A key that measured the whole text before the caret grew
// with the text; a key that measures only what it moved costs about the
// same at every length.

#include <os/Activity.h>
#include <os/InputRouter.h>
#include <os/Message.h>
#include <os/TextField.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr float LEFT = 10, TOP = 10, RIGHT = 309, BOTTOM = 33;
constexpr std::chrono::seconds SETTLE_DEADLINE{30};

void Settle()
{
    if (!os::Activity::WaitForIdle(SETTLE_DEADLINE)) std::abort();
}

// Types `length` characters' worth of text into a fresh field, then times
// a key at its end and back.
void TypeAtLength(benchmark::State& state, size_t length)
{
    auto* window = new os::Window(os::Rect(100, 100, 499, 199), "typing", "Typing");
    auto* field =
        new os::TextField(os::Rect(LEFT, TOP, RIGHT, BOTTOM), "field", std::string(length, 'w'), new os::Message(0));
    window->AddChild(field);
    window->Show(true);
    Settle();
    os::InputRouter& router = os::InputRouter::Get();
    const os::Point inside(100 + LEFT + 20, 100 + TOP + 5);
    router.PointerMoved(inside);
    router.ButtonDown(1, inside);
    router.ButtonUp(inside);
    router.Key("End");
    Settle();
    for (auto _ : state) {
        router.Key("x");
        router.Key("BackSpace");
        Settle();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    router.ButtonUp(os::Point(-100, -100));
    window->Quit();
    Settle();
}

void BM_KeyInAShortField(benchmark::State& state) { TypeAtLength(state, 8); }
void BM_KeyAtTheEndOfALongText(benchmark::State& state) { TypeAtLength(state, static_cast<size_t>(state.range(0))); }

} // namespace

BENCHMARK(BM_KeyInAShortField)->UseRealTime();
BENCHMARK(BM_KeyAtTheEndOfALongText)->Arg(1000)->Arg(16000)->UseRealTime();

BENCHMARK_MAIN();
