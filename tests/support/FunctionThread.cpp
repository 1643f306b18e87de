/*
 * Runs a stored function as a thread's body; the destructor terminates the thread before that
 * function and its flag are destroyed.
 */
#include "FunctionThread.h"

namespace testsupport {

FunctionThread::FunctionThread(std::function<void()> body, const char* name, int priority, int stackSize)
    : os::Thread(name, priority, stackSize), m_Body(std::move(body))
{}

FunctionThread::~FunctionThread() { Terminate(); }

int32_t FunctionThread::Run()
{
    m_Body();
    m_Returned = true;
    return 0;
}

} // namespace testsupport
