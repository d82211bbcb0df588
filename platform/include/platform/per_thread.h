// One object of a kind per thread, made on the thread's first use and
// destroyed when the thread ends: scratch space that a unit keeps from call
// to call without passing it around. Held in a thread key, not in a C++
// thread_local: MinGW's thread_local frees an object's storage before its
// destructor runs at thread exit, so a thread_local with a destructor (a
// vector, a library handle) is a use after free there; a key's destructor
// is handed the object itself.
#pragma once

#include <pthread.h>

#include <cstdlib>

namespace platform {

template <class T>
class PerThread {
public:
    PerThread() {
        if (pthread_key_create(&key_, [](void* p) { delete static_cast<T*>(p); }) != 0) std::abort();
    }
    ~PerThread() {
        // The threads still running keep theirs until they end; this one's goes now.
        delete static_cast<T*>(pthread_getspecific(key_));
        pthread_setspecific(key_, nullptr);
    }
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // This thread's object, made (value-initialised) on first use.
    T& get() {
        if (void* p = pthread_getspecific(key_)) return *static_cast<T*>(p);
        T* made = new T();
        if (pthread_setspecific(key_, made) != 0) std::abort();
        return *made;
    }

private:
    pthread_key_t key_;
};

}  // namespace platform
