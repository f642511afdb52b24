/* An allocator to put before the C library's (LD_PRELOAD) in a dynamically
 * linked tool, for the cases that run out of memory at each allocation of a
 * run in turn. BRIMWELL_FAIL_ALLOCATION=N fails the Nth allocation (malloc,
 * calloc, realloc, aligned ones), =N+ that one and every one after it; with
 * BRIMWELL_ALLOCATIONS_FILE set, the count of allocations the run asked
 * for is written there as it exits. Unset, nothing fails. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *old, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

}

namespace {

long counted;
long fail_at = -1;
bool fail_on = false;
bool read_settings = false;

/* Whether this allocation is to fail. getenv allocates nothing. */
bool fails()
{
    if (!read_settings) {
        const char *setting = getenv("BRIMWELL_FAIL_ALLOCATION");
        read_settings = true;
        if (setting != NULL && *setting != '\0') {
            char *end = nullptr;
            fail_at = std::strtol(setting, &end, 10);
            fail_on = end != nullptr && *end == '+';
        }
    }
    ++counted;
    if (fail_at > 0 && (counted == fail_at || (fail_on && counted > fail_at))) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void *malloc(size_t size) { return fails() ? nullptr : __libc_malloc(size); }
void *calloc(size_t count, size_t size) { return fails() ? nullptr : __libc_calloc(count, size); }
void *realloc(void *old, size_t size) { return fails() ? nullptr : __libc_realloc(old, size); }
void *memalign(size_t alignment, size_t size) { return fails() ? nullptr : __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **made, size_t alignment, size_t size)
{
    void *block = memalign(alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *made = block;
    return 0;
}

__attribute__((destructor)) void brimwell_write_allocation_count()
{
    const char *name = getenv("BRIMWELL_ALLOCATIONS_FILE");
    if (name == nullptr)
        return;
    char text[32];
    int length = std::snprintf(text, sizeof text, "%ld\n", counted);
    int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
        (void)!write(descriptor, text, (size_t)length);
        close(descriptor);
    }
}

} // extern "C"
