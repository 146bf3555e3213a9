// A bounded first-in first-out queue over storage allocated once, so that queueing a
// frame never allocates.
#pragma once

#include <cstddef>
#include <vector>

namespace cansim {

template <class T>
class Ring {
  public:
    // Throws std::bad_alloc like the vector it uses.
    void allocate(std::size_t capacity) {
        m_items.assign(capacity, T{});
        m_head = 0;
        m_size = 0;
    }
    void release() {
        std::vector<T>().swap(m_items);
        m_head = 0;
        m_size = 0;
    }

    // False (and nothing stored) when full.
    bool push(const T& item) {
        if (m_size == m_items.size()) {
            return false;
        }
        m_items[(m_head + m_size) % m_items.size()] = item;
        ++m_size;
        return true;
    }
    // False when empty.
    bool pop(T& out) {
        if (m_size == 0) {
            return false;
        }
        out = m_items[m_head];
        m_head = (m_head + 1) % m_items.size();
        --m_size;
        return true;
    }
    // Empties the queue and returns how many items it held.
    std::size_t clear() {
        const std::size_t discarded = m_size;
        m_head = 0;
        m_size = 0;
        return discarded;
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_items.size(); }

  private:
    std::vector<T> m_items;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

}  // namespace cansim
