// Bounds-checked reading of binary model data held in memory. Every read
// fails (and keeps failing) once it would pass the end of the data, so a
// truncated file or an oversized count never reads outside the buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool swap = false;  // reverse 16- and 32-bit values (file of the other byte order)

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }

    // True when `count` items of `bytes` each still fit; no overflow for huge counts.
    bool fits(uint64_t count, uint64_t bytes) const {
        return ok_ && (bytes == 0 || count <= remaining() / bytes);
    }

    bool seek(size_t p) {
        if (p > size_) return fail();
        pos_ = p;
        return ok_;
    }

    bool skip(size_t n) { return n <= remaining() ? seek(pos_ + n) : fail(); }

    uint8_t u8() {
        uint8_t v = 0;
        raw(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint16_t v = 0;
        if (raw(&v, 2) && swap) v = uint16_t((v >> 8) | (v << 8));
        return v;
    }
    uint32_t u32() {
        uint32_t v = 0;
        if (raw(&v, 4) && swap) v = swap32(v);
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    bool bytes(void* out, size_t n) { return raw(out, n); }

    // `count` values into a vector (resized), byte-reversed when needed.
    template <class T>
    bool array(std::vector<T>& out, size_t count) {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4, "16- or 32-bit values");
        if (!fits(count, sizeof(T))) return fail();
        out.resize(count);
        raw(out.data(), count * sizeof(T));
        if (swap) swapAll(out.data(), count);
        return ok_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;

    bool fail() {
        ok_ = false;
        return false;
    }
    bool raw(void* out, size_t n) {
        if (!ok_ || n > size_ - pos_) return fail();
        if (n) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    static uint32_t swap32(uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    template <class T>
    static void swapAll(T* p, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if constexpr (sizeof(T) == 2) {
                uint16_t v;
                std::memcpy(&v, p + i, 2);
                v = uint16_t((v >> 8) | (v << 8));
                std::memcpy(p + i, &v, 2);
            } else {
                uint32_t v;
                std::memcpy(&v, p + i, 4);
                v = swap32(v);
                std::memcpy(p + i, &v, 4);
            }
        }
    }
};

// Little-endian output for the binary model writer.
class ByteWriter {
public:
    std::vector<uint8_t> out;

    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) { put(&v, 2); }
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void bytes(const void* p, size_t n) { put(p, n); }

    // `count` values of `v`, zeros for whatever the vector lacks.
    template <class T>
    void array(const std::vector<T>& v, size_t count) {
        size_t have = v.size() < count ? v.size() : count;
        put(v.data(), have * sizeof(T));
        out.insert(out.end(), (count - have) * sizeof(T), 0);
    }

private:
    void put(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
};
