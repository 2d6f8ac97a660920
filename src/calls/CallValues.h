#pragma once
// CallValues: the measured values of one call by name (a call's `callData`), with the named values
// (CallValue: "Startsample", "Size", "SFreq", …) also held as fixed fields. The names are mapped to
// fields once, where the values are made (a calls file read, a search, an edit), and every writer
// goes through insert, remove or operator[], which keep the fields in step with the map: views of
// tens of thousands of calls read a call's place and size without comparing a single key.
// A plain value, copied with its map shared; any thread, as the map.

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The named values of a call's callData. Their keys, kinds and units are in one table
// (callValueTable); the curve points "Freq<i>" and "Time<i>" are reached by their number.
enum class CallValue { Startsample, Sizesample, Start, Size, SFreq, EFreq, IPI };

struct CallValueInfo {
    // SampleCount: a position or length in samples, stored as a 32-bit float like every value.
    enum class Kind { SampleCount, Real };
    CallValue value;
    const char* key;
    Kind kind;
    const char* unit;
};

// Every named value, in the order of the enumeration.
std::span<const CallValueInfo> callValueTable();
// The callData key of `value` ("Startsample", "Size", …).
const QString& callValueKey(CallValue value);
// The named value stored under `key`; none for curve points and unknown keys.
std::optional<CallValue> callValueForKey(const QString& key);

class CallValues {
public:
    using Map = QMap<QString, float>;
    using const_iterator = Map::const_iterator;

    CallValues() = default;
    explicit CallValues(Map values);
    CallValues& operator=(Map values) { return *this = CallValues(std::move(values)); }

    // --- Reading, as the map's -------------------------------------------------------------------
    const Map& map() const { return m_values; }
    operator const Map&() const { return m_values; }
    float value(const QString& key, float fallback = 0.0f) const
    {
        return m_values.value(key, fallback);
    }
    bool contains(const QString& key) const { return m_values.contains(key); }
    const_iterator constFind(const QString& key) const { return m_values.constFind(key); }
    const_iterator find(const QString& key) const { return m_values.constFind(key); }
    const_iterator lowerBound(const QString& key) const { return m_values.lowerBound(key); }
    const_iterator begin() const { return m_values.cbegin(); }
    const_iterator end() const { return m_values.cend(); }
    const_iterator cbegin() const { return m_values.cbegin(); }
    const_iterator cend() const { return m_values.cend(); }
    const_iterator constBegin() const { return m_values.cbegin(); }
    const_iterator constEnd() const { return m_values.cend(); }
    QList<QString> keys() const { return m_values.keys(); }
    QList<float> values() const { return m_values.values(); }
    qsizetype size() const { return m_values.size(); }
    qsizetype count() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    bool isSharedWith(const Map& other) const { return m_values.isSharedWith(other); }
    bool isSharedWith(const CallValues& other) const
    {
        return m_values.isSharedWith(other.m_values);
    }

    friend bool operator==(const CallValues& a, const CallValues& b)
    {
        return a.m_values == b.m_values;
    }
    friend bool operator==(const CallValues& a, const Map& b) { return a.m_values == b; }

    // The named value `key` without a look-up by name; none when the map holds no such key.
    std::optional<float> named(CallValue key) const
    {
        const auto i = size_t(key);
        return (m_present >> i) & 1u ? std::optional<float>(m_named[i]) : std::nullopt;
    }

    // --- Writing: every change passes here, so that the named fields follow the map -------------
    void insert(const QString& key, float v);
    qsizetype remove(const QString& key);
    void clear() { *this = CallValues(); }

    // `values[key] = v` and `values[key] += v` as on the map (a key read through it is not added).
    class ValueRef {
    public:
        ValueRef& operator=(float v)
        {
            m_owner.insert(m_key, v);
            return *this;
        }
        ValueRef& operator+=(float v) { return *this = float(*this) + v; }
        ValueRef& operator-=(float v) { return *this = float(*this) - v; }
        operator float() const { return m_owner.value(m_key); }

    private:
        friend class CallValues;
        ValueRef(CallValues& owner, QString key)
            : m_owner(owner)
            , m_key(std::move(key))
        {
        }
        CallValues& m_owner;
        QString m_key;
    };
    ValueRef operator[](const QString& key) { return ValueRef(*this, key); }

private:
    Map m_values;
    std::array<float, 7> m_named {};
    // Bit i: the map holds the key of CallValue i.
    uint8_t m_present = 0;
};
