// Runs into the sanitizer finding its argument names ("none": no finding),
// for the check that every kind of finding leaves a report behind.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int overflow(int by) {
    volatile int big = INT_MAX;
    return big + by;  // signed overflow for any positive `by`
}

}  // namespace

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "none") == 0) return 0;
    if (std::strcmp(what, "signed_overflow") == 0) return overflow(argc) == 0;
    if (std::strcmp(what, "signed_overflow_on_a_thread") == 0) {
        int result = 0;
        std::thread worker([&] { result = overflow(argc); });
        worker.join();
        return result == 0;
    }
    if (std::strcmp(what, "use_after_free") == 0) {
        char* volatile block = static_cast<char*>(std::malloc(8));
        std::free(block);
        return block[0];
    }
    if (std::strcmp(what, "leak") == 0) {
        void* volatile block = std::malloc(64);
        std::memset(block, 1, 64);
        block = nullptr;
        return 0;
    }
    return 2;  // unknown kind
}
