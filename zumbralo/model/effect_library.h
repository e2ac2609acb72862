// Effect models and their parameters: the stock library read from the "effect_library" asset,
// extended with the custom firmware's and the NAM edition's definitions when the data assets
// load. Shared read-only by every view, decoder and preset file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zumbralo {

// A JSON number that remembers whether it was written as an integer: a default of 3 stays the
// integer 3, a default of 0.5 the real 0.5.
class Number {
 public:
  Number() = default;
  Number(std::int64_t v) : v_(v) {}  // NOLINT: implicit like a JSON literal
  Number(int v) : v_(static_cast<std::int64_t>(v)) {}
  Number(double v) : v_(v) {}
  bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  std::int64_t toInt() const { return isInteger() ? std::get<std::int64_t>(v_) : static_cast<std::int64_t>(std::get<double>(v_)); }
  double toDouble() const { return isInteger() ? static_cast<double>(std::get<std::int64_t>(v_)) : std::get<double>(v_); }
  bool operator==(const Number& o) const = default;
  nlohmann::ordered_json toJson() const {
    return isInteger() ? nlohmann::ordered_json(std::get<std::int64_t>(v_)) : nlohmann::ordered_json(std::get<double>(v_));
  }

 private:
  std::variant<std::int64_t, double> v_{std::int64_t{0}};
};

enum class WidgetType { knob, toggle, select, eqBand };

struct WidgetTypes {
  // Fails with std::invalid_argument "unknown widgetType: <code>" for any other code.
  static WidgetType fromCode(std::int64_t code);
  static int code(WidgetType t);
  static std::string name(WidgetType t);  // "WidgetType.knob"
};

struct EffectParameter {
  std::string name{};
  std::int64_t algId = 0;
  Number defaultValue{};
  WidgetType widgetType = WidgetType::knob;
  std::optional<Number> min{};
  std::optional<Number> max{};
  std::optional<Number> step{};
  std::optional<std::string> unit{};
  std::optional<std::vector<std::string>> options{};
  std::optional<std::int64_t> syncToggleAlgId{};
  std::optional<std::int64_t> syncToggleMask{};
  std::optional<std::int64_t> mask{};

  bool operator==(const EffectParameter&) const = default;

  static EffectParameter fromJson(const nlohmann::ordered_json& json);
  // A field given replaces the old one; a field not given (or given as none) is kept.
  EffectParameter copyWith(std::optional<std::string> name = std::nullopt,
                           std::optional<std::int64_t> syncToggleAlgId = std::nullopt,
                           std::optional<std::int64_t> syncToggleMask = std::nullopt) const;
};

struct EffectDefinition {
  std::int64_t id = 0;
  std::string name{};
  std::string descriptionEn{};
  std::vector<EffectParameter> alg{};

  bool operator==(const EffectDefinition&) const = default;

  static EffectDefinition fromJson(std::int64_t id, const nlohmann::ordered_json& json);
};

// Effect ids to definitions, in insertion order.
class EffectLibrary {
 public:
  EffectLibrary() = default;
  // A repeated id keeps its first position and takes the later definition.
  explicit EffectLibrary(std::vector<EffectDefinition> effects);

  // Throws `FormatError` "effect_library: effect <id>: …" naming the broken member; an unknown
  // widget code is one too.
  static EffectLibrary fromJson(const nlohmann::ordered_json& json);

  // A new library: an id already present keeps its position and takes the new definition, a new
  // id is appended. This library is left unchanged.
  EffectLibrary withEffects(const std::vector<EffectDefinition>& definitions) const;

  const EffectDefinition* find(std::int64_t id) const;
  const std::vector<EffectDefinition>& effects() const { return effects_; }
  std::size_t size() const { return effects_.size(); }

  bool operator==(const EffectLibrary& o) const { return effects_ == o.effects_; }

 private:
  void store(EffectDefinition definition);

  std::vector<EffectDefinition> effects_;  // insertion order; ids are unique
  std::unordered_map<std::int64_t, std::size_t> index_;  // id -> position in effects_
};

}  // namespace zumbralo
