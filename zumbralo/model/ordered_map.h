// A map that keeps the order in which its keys were first stored, as the data assets' tables
// must: iteration follows the JSON document, and a key stored again keeps its place.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace zumbralo {

template <typename K, typename V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Stores `value` under `key`: a key already present keeps its position and takes the value,
  // a new key is appended.
  void set(const K& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
  }

  // The value under `key`, or null.
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const K& key) const { return index_.count(key) != 0; }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }

 private:
  std::vector<value_type> entries_;
  std::map<K, std::size_t> index_;
};

}  // namespace zumbralo
