// The console program's heap on Windows: malloc, calloc, realloc and free
// of the whole program (its own code, the C++ runtime, zint, ICU,
// libdeflate and the others, all linked in) are mimalloc's, whose threads
// each keep their own free blocks, in the place of the C runtime's heap,
// which takes one lock for every block of every thread. MinGW-w64 declares
// these four as plain functions, so the program's definitions replace the
// runtime's everywhere in it.
//
// A program that prints (--print, --list-printers) keeps the C runtime's
// heap for all its blocks: it makes Qt's objects, and Qt's DLLs free with
// the runtime's free what they are handed to delete (the application object
// is deleted by its destructor in Qt's DLL). Which heap a process uses is
// decided by its command line at its first block, so no block ever moves
// between the two.
//
// Two kinds of blocks stay the C runtime's otherwise:
// - those it allocates itself and hands out to be freed (strdup and its
//   kind): a block that is not mimalloc's goes back to the runtime;
// - those asked for while the same thread is already in mimalloc: MinGW's
//   thread-local variables are allocated on their first use with malloc,
//   and mimalloc's own are such variables, so a thread's first block would
//   ask for itself again. The thread's flag (in a system TLS slot, which
//   allocates nothing) sends those to the runtime.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <mimalloc.h>

namespace {

// The C runtime's own functions, as the program's DLL exports them.
struct RuntimeHeap {
    void* (*malloc)(std::size_t) = nullptr;
    void* (*calloc)(std::size_t, std::size_t) = nullptr;
    void* (*realloc)(void*, std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

template <class F>
F runtime_function(HMODULE crt, const char* name) {
    FARPROC f = crt ? GetProcAddress(crt, name) : nullptr;
    if (!f) std::abort();
    return reinterpret_cast<F>(reinterpret_cast<void*>(f));
}

const RuntimeHeap& runtime_heap() {
    // Filled once; a race fills it twice with the same values.
    static std::atomic<bool> ready{false};
    static RuntimeHeap heap;
    if (!ready.load(std::memory_order_acquire)) {
        HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
        RuntimeHeap h;
        h.malloc = runtime_function<decltype(h.malloc)>(crt, "malloc");
        h.calloc = runtime_function<decltype(h.calloc)>(crt, "calloc");
        h.realloc = runtime_function<decltype(h.realloc)>(crt, "realloc");
        h.free = runtime_function<decltype(h.free)>(crt, "free");
        heap = h;
        ready.store(true, std::memory_order_release);
    }
    return heap;
}

// The TLS slot of the flag "this thread is in mimalloc".
DWORD inside_slot() {
    static std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};
    DWORD s = slot.load(std::memory_order_acquire);
    if (s != TLS_OUT_OF_INDEXES) return s;
    const DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) std::abort();
    if (!slot.compare_exchange_strong(s, mine, std::memory_order_acq_rel)) {
        TlsFree(mine);
        return s;
    }
    return mine;
}

// Marks the thread as in mimalloc for its lifetime; `nested` when it was already.
class Inside {
public:
    Inside() : slot_(inside_slot()), nested_(TlsGetValue(slot_) != nullptr) {
        if (!nested_) TlsSetValue(slot_, reinterpret_cast<void*>(1));
    }
    ~Inside() {
        if (!nested_) TlsSetValue(slot_, nullptr);
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    bool nested() const { return nested_; }

private:
    DWORD slot_;
    bool nested_;
};

// Whether this process allocates with mimalloc: decided once, from its command line.
bool with_mimalloc() {
    static std::atomic<int> decided{0};  // 0: not yet, 1: mimalloc, 2: the runtime's heap
    int d = decided.load(std::memory_order_acquire);
    if (d == 0) {
        const wchar_t* line = GetCommandLineW();
        const bool prints = line && (std::wcsstr(line, L"--print") || std::wcsstr(line, L"--list-printers"));
        d = prints ? 2 : 1;
        decided.store(d, std::memory_order_release);
    }
    return d == 1;
}

bool ours(void* p) { return mi_is_in_heap_region(p); }

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (!with_mimalloc()) return runtime_heap().malloc(size);
    const Inside inside;
    if (inside.nested()) return runtime_heap().malloc(size);
    return mi_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (!with_mimalloc()) return runtime_heap().calloc(count, size);
    const Inside inside;
    if (inside.nested()) return runtime_heap().calloc(count, size);
    return mi_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    if (!with_mimalloc() || (p && !ours(p))) return runtime_heap().realloc(p, size);
    const Inside inside;
    if (inside.nested()) {
        // A block of mimalloc's grown from within it moves to the runtime's heap.
        void* moved = runtime_heap().malloc(size);
        if (moved && p) {
            const std::size_t had = mi_usable_size(p);
            std::memcpy(moved, p, had < size ? had : size);
            mi_free(p);
        }
        return moved;
    }
    return mi_realloc(p, size);
}

void free(void* p) {
    if (!p) return;
    if (!with_mimalloc() || !ours(p)) {
        runtime_heap().free(p);
        return;
    }
    const Inside inside;
    mi_free(p);
}

}  // extern "C"
