// The discipline shared by every component table: create takes the lowest
// empty slot, the count is one past the highest occupied slot, delete frees
// the record and recounts.
#pragma once
#include <cstdint>

// Lowest empty slot, or -1 when the table is full.
template <class T, int N>
int tableFreeSlot(T* const (&table)[N]) {
    for (int i = 0; i < N; ++i)
        if (!table[i]) return i;
    return -1;
}

// One past the highest occupied slot, 0 when none is.
template <class T, int N>
int32_t tableHighWater(T* const (&table)[N]) {
    for (int i = N; i > 0; --i)
        if (table[i - 1]) return i;
    return 0;
}

// Stores a new record in the lowest empty slot; returns the slot or -1 when full
// (the record is then freed).
template <class T, int N>
int tableInsert(T* (&table)[N], int32_t& count, T* record) {
    int slot = tableFreeSlot(table);
    if (slot < 0) {
        delete record;
        return -1;
    }
    table[slot] = record;
    if (slot >= count) count = slot + 1;
    return slot;
}

// Frees the record in a slot (if any) and recounts. Out-of-range slots change
// nothing. Always 1.
template <class T, int N>
int tableDelete(T* (&table)[N], int32_t& count, int slot) {
    if (slot >= 0 && slot < N && table[slot]) {
        delete table[slot];
        table[slot] = nullptr;
    }
    count = tableHighWater(table);
    return 1;
}

// The record in a slot, or null for an empty or out-of-range slot.
template <class T, int N>
T* tableAt(T* const (&table)[N], int slot) {
    return slot >= 0 && slot < N ? table[slot] : nullptr;
}
