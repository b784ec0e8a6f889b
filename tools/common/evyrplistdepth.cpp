#include "evyrplistdepth.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// XML: every element opened counts a level until it closes; comments, processing
// instructions, declarations and CDATA sections are passed over, and so is the text of a
// quoted attribute value, so that a "/>" or ">" in one is not taken for the tag's end. A
// document that is no valid XML is counted all the same: an upper bound of what any reader
// nests.
bool xmlWithin(const char *at, const char *end, int limit)
{
    int depth = 0;
    const auto skipPast = [&](const char *text) {
        const size_t size = std::strlen(text);
        while (at < end && (size_t(end - at) < size || std::memcmp(at, text, size) != 0))
            ++at;
        at = end - at < std::ptrdiff_t(size) ? end : at + size;
    };
    while (at < end) {
        if (*at++ != '<')
            continue;
        if (at == end)
            break;
        if (end - at >= 3 && std::memcmp(at, "!--", 3) == 0) {
            at += 3;
            skipPast("-->");
        } else if (end - at >= 8 && std::memcmp(at, "![CDATA[", 8) == 0) {
            at += 8;
            skipPast("]]>");
        } else if (*at == '?') {
            skipPast("?>");
        } else if (*at == '!') {
            skipPast(">");
        } else if (*at == '/') {
            --depth;
            skipPast(">");
        } else {
            char quote = 0;
            bool closedHere = false;
            for (; at < end; ++at) {
                if (quote) {
                    quote = *at == quote ? 0 : quote;
                } else if (*at == '"' || *at == '\'') {
                    quote = *at;
                } else if (*at == '>') {
                    closedHere = at[-1] == '/';
                    ++at;
                    break;
                }
            }
            // The <plist> element and a value's own element (<string>, <key>) are not
            // containers: two levels more than the containers' own.
            if (!closedHere && ++depth > limit + 2)
                return false;
        }
    }
    return true;
}

// Binary: the trailer's tables are followed from the top object, with a stack of our own.
// Each object's depth and values are found once and reused wherever it is referred to again,
// so that the walk takes time linear in the references, whatever the list expands to.
class BinaryList
{
public:
    explicit BinaryList(const QByteArray &bytes)
        : data(reinterpret_cast<const uint8_t *>(bytes.constData()))
        , size(uint64_t(bytes.size()))
    { }

    EVyrPlistDepth::Check check(int limit)
    {
        if (size < 8 + 32)
            return damaged(QStringLiteral("it is too short to hold its 32-byte trailer"));
        const uint8_t *trailer = data + size - 32;
        offsetSize = trailer[6];
        refSize = trailer[7];
        count = number(trailer + 8, 8);
        const uint64_t top = number(trailer + 16, 8);
        tableAt = number(trailer + 24, 8);
        if (offsetSize < 1 || offsetSize > 8)
            return damaged(QStringLiteral("its trailer gives offsets of %1 bytes").arg(offsetSize));
        if (refSize < 1 || refSize > 8)
            return damaged(QStringLiteral("its trailer gives references of %1 bytes").arg(refSize));
        if (count == 0)
            return damaged(QStringLiteral("its trailer lists no objects"));
        if (top >= count)
            return damaged(
                QStringLiteral("its trailer names top object %1 of %2").arg(top).arg(count));
        if (tableAt < 8 || tableAt >= size - 32)
            return damaged(QStringLiteral("its trailer puts the offset table at byte %1, outside "
                                          "the %2 bytes before the trailer")
                               .arg(tableAt)
                               .arg(size - 32));
        if (count > (size - 32 - tableAt) / offsetSize)
            return damaged(
                QStringLiteral("its offset table of %1 objects runs into the trailer").arg(count));
        known.assign(size_t(count), Known());
        if (!enter(top))
            return result;
        while (!path.empty()) {
            if (int(path.size()) > limit)
                return {EVyrPlistDepth::TooDeep, QString()};
            Step &step = path.back();
            if (step.next == step.references) {
                const Known done {step.deepest + 1, step.values};
                known[size_t(step.object)] = done;
                path.pop_back();
                if (!path.empty() && !add(done))
                    return result;
                continue;
            }
            const uint64_t child =
                number(data + step.firstReference + step.next * refSize, refSize);
            ++step.next;
            if (child >= count)
                return damaged(QStringLiteral("object %1 refers to object %2 of %3")
                                   .arg(step.object)
                                   .arg(child)
                                   .arg(count));
            const Known seen = known[size_t(child)];
            if (seen.depth == followed)
                return {EVyrPlistDepth::Loop, QString()};
            if (seen.depth == unknown && !enter(child))
                return result;
            // A container entered is added when it is done; anything else at once.
            if (seen.depth != unknown || known[size_t(child)].depth == 0) {
                if (!add(known[size_t(child)]))
                    return result;
            }
        }
        if (known[size_t(top)].depth > limit)
            return {EVyrPlistDepth::TooDeep, QString()};
        result.values = known[size_t(top)].values;
        return result;
    }

private:
    // What is known of an object once followed: the levels of containers it holds, itself
    // included, and the values it expands to, itself included.
    struct Known
    {
        int depth = unknown;
        uint32_t values = 0;
    };
    struct Step
    {
        uint64_t object;
        uint64_t next; // the next of its references to follow
        uint64_t references;
        uint64_t firstReference; // where its references begin in data
        int deepest;
        uint32_t values;
    };

    uint64_t number(const uint8_t *at, unsigned bytes) const
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    EVyrPlistDepth::Check damaged(const QString &what)
    {
        result = {EVyrPlistDepth::Damaged, what};
        return result;
    }

    // Adds a child's depth and values to the container on top of the path.
    bool add(const Known &child)
    {
        Step &parent = path.back();
        if (child.depth > parent.deepest)
            parent.deepest = child.depth;
        if (uint64_t(parent.values) + child.values > EVyrPlistDepth::valueLimit) {
            result = {EVyrPlistDepth::TooLarge, QString()};
            return false;
        }
        parent.values += child.values;
        return true;
    }

    // Puts an object on the path if it is a container, or records that it holds none.
    bool enter(uint64_t object)
    {
        const uint64_t at = number(data + tableAt + object * offsetSize, offsetSize);
        if (at < 8 || at >= tableAt) {
            damaged(QStringLiteral("its offset table puts object %1 at byte %2, outside the "
                                   "objects (bytes 8 to %3)")
                        .arg(object)
                        .arg(at)
                        .arg(tableAt - 1));
            return false;
        }
        const uint8_t marker = data[at];
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            known[size_t(object)] = {0, 1};
            return true;
        }
        uint64_t items = marker & 0xF;
        uint64_t first = at + 1;
        if (items == 0xF) {
            // The count follows as an integer object: 0x1N and 2^N bytes.
            const unsigned bytes = first < tableAt ? 1u << (data[first] & 0xF) : 0;
            if (first >= tableAt || (data[first] >> 4) != 0x1 || (data[first] & 0xF) > 3
                || first + 1 + bytes > tableAt) {
                damaged(QStringLiteral("object %1 gives no count it can be read with").arg(object));
                return false;
            }
            items = number(data + first + 1, bytes);
            first += 1 + bytes;
        }
        const uint64_t references = kind == 0xD ? 2 * items : items;
        if (items > tableAt || references > (tableAt - first) / refSize) {
            damaged(QStringLiteral("object %1 holds %2 references, which run past the objects")
                        .arg(object)
                        .arg(references));
            return false;
        }
        known[size_t(object)].depth = followed;
        path.push_back({object, 0, references, first, 0, 1});
        return true;
    }

    static constexpr int unknown = -1;
    static constexpr int followed = -2; // on the path now

    const uint8_t *data;
    uint64_t size;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    uint64_t count = 0;
    uint64_t tableAt = 0;
    std::vector<Known> known;
    std::vector<Step> path;
    EVyrPlistDepth::Check result;
};

} // namespace

EVyrPlistDepth::Check EVyrPlistDepth::check(const QByteArray &bytes, int limit)
{
    if (bytes.startsWith("bplist00"))
        return BinaryList(bytes).check(limit);
    if (!xmlWithin(bytes.constData(), bytes.constData() + bytes.size(), limit))
        return {TooDeep, QString()};
    return {};
}

QString EVyrPlistDepth::describe(const Check &check)
{
    switch (check.verdict) {
    case TooDeep:
        return QLatin1String("nested deeper than ") + QString::number(limit)
            + QLatin1String(" levels");
    case Loop:
        return QStringLiteral("whose objects hold themselves");
    case TooLarge:
        return QLatin1String("whose objects, each counted where it is referred to, come to more "
                             "than ")
            + QString::number(valueLimit) + QLatin1String(" values");
    case Damaged:
        return QLatin1String("that is damaged: ") + check.damage;
    case Within:
        break;
    }
    return QStringLiteral("that holds no dictionary");
}
