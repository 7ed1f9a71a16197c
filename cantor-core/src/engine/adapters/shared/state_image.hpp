#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// A bit-for-bit image of a pass's input, for passes that remember a result: two inputs give the
// same image only when they are the same to the last bit (-0 and 0 differ; a NaN matches only a
// NaN of the same bits), so a remembered result is only taken for an input that gives it.
class StateImage {
public:
    void add(double x) { bytes_.append(reinterpret_cast<const char*>(&x), sizeof x); }
    void add(std::size_t n) { bytes_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void add(bool b) { add(std::size_t{b}); }
    void add(const std::string& text) {
        add(text.size());
        bytes_ += text;
    }
    template <class T>
    void add(const std::optional<T>& value) {
        add(std::size_t{value.has_value()});
        if (value) add(*value);
    }
    template <class T>
    void add(const std::vector<T>& list) {
        add(list.size());
        for (const T& item : list) add(item);
    }
    template <class T, std::size_t N>
    void add(const std::array<T, N>& list) {
        for (const T& item : list) add(item);
    }
    template <class T>
    void add(const T* pointed) {
        add(std::size_t{pointed != nullptr});
        if (pointed) add(*pointed);
    }
    void add(const SlotRecord& r) {
        add(r.position);
        add(r.label);
        add(r.pitch_classes);
    }
    void add(const Note& n) {
        add(n.pitch);
        add(n.start);
        add(n.duration);
        add(n.velocity);
        add(n.id);
    }
    void add(const Voice& v) {
        add(v.id);
        add(v.notes);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// The results of a pass's last `Keep` inputs, by their images: the oldest goes when a new one comes.
template <class Result, std::size_t Keep>
class RememberedResults {
public:
    const Result* find(const std::string& input) const {
        const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == input; });
        return at == entries_.end() ? nullptr : &at->second;
    }
    const Result& remember(std::string input, Result result) {
        if (entries_.size() == Keep) entries_.erase(entries_.begin());
        entries_.emplace_back(std::move(input), std::move(result));
        return entries_.back().second;
    }

private:
    std::vector<std::pair<std::string, Result>> entries_;
};

}  // namespace cantor::engine
