// The library's print hook captured for a test: every line printed while a
// PrintCapture lives, from any thread, kept in order.
#pragma once

#include "brindle_audio.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>

struct PrintCapture {
    static inline std::mutex lock;
    static inline std::string printed;

    static int print(const char* format, ...) {
        char line[512];
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        std::lock_guard<std::mutex> g(lock);
        printed += line;
        return n;
    }

    PrintCapture() {
        clear();
        baPrint = print;
    }
    ~PrintCapture() { baPrint = nullptr; }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    // Everything printed so far.
    std::string text() const {
        std::lock_guard<std::mutex> g(lock);
        return printed;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        printed.clear();
    }
    // How often the text has been printed so far.
    size_t count(const std::string& text) const {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            n++;
        return n;
    }
};
