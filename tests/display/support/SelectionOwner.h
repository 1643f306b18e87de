#pragma once
// SelectionOwner: another program holding a selection (the primary one
// unless another is named, such as "CLIPBOARD"), for tests of pasting. It
// answers every request for the text as UTF-8 on a thread of its own; a
// text longer than `piece` goes in pieces of that size (the incremental
// transfer a large selection takes), each sent once the requester has
// taken the last one off. It owns the selection once
// the constructor returns and gives it up when the object goes.

#include <atomic>
#include <string>
#include <thread>

typedef struct _XDisplay Display;

namespace testsupport {

class SelectionOwner {
public:
    // Fails the test when it can't connect to `display`.
    SelectionOwner(const std::string& display, std::string text, size_t piece, const char* selection = "PRIMARY");
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Transfers sent to their end: at once, or in pieces down to the empty
    // last one, which the requester has taken off as well.
    int GetFinished() const { return m_Finished.load(); }
    // Transfers in pieces still waiting for the requester.
    int GetWaiting() const { return m_Waiting.load(); }

private:
    void Serve();

    Display* m_Display = nullptr;
    unsigned long m_Window = 0;
    std::string m_Text;
    size_t m_Piece;
    int m_Stop = -1; // an eventfd that ends the thread
    std::atomic<int> m_Finished{0};
    std::atomic<int> m_Waiting{0};
    std::thread m_Thread;
};

} // namespace testsupport
