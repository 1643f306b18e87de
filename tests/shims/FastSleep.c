/* Preloaded into the Dock by the stress tests only: sleep() lasts a
   hundredth of what it is asked (TORCHLET_SLEEP_DIVISOR changes that), so a
   thousand one-second disc commands take seconds while the order of
   events around each wait stays as it is. */

#define _GNU_SOURCE
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

unsigned int sleep(unsigned int seconds)
{
    const char* text = getenv("TORCHLET_SLEEP_DIVISOR");
    long divisor = text ? atol(text) : 100;
    if (divisor < 1) divisor = 1;
    long long ns = (long long)seconds * 1000000000LL / divisor;
    struct timespec wait = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
    while (nanosleep(&wait, &wait) != 0) {
    }
    return 0;
}
