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
class BinaryList
{
public:
    explicit BinaryList(const QByteArray &bytes)
        : data(reinterpret_cast<const uint8_t *>(bytes.constData()))
        , size(uint64_t(bytes.size()))
    { }

    bool within(int limit)
    {
        if (size < 8 + 32)
            return true; // too short to hold an object: libplist reads nothing
        const uint8_t *trailer = data + size - 32;
        offsetSize = trailer[6];
        refSize = trailer[7];
        count = number(trailer + 8, 8);
        const uint64_t top = number(trailer + 16, 8);
        tableAt = number(trailer + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0
            || top >= count || tableAt < 8 || tableAt >= size - 32
            || count > (size - 32 - tableAt) / offsetSize)
            return false;
        // The levels of containers each object holds, itself included, once known.
        std::vector<int> depthOf(size_t(count), unknown);
        struct Step
        {
            uint64_t object;
            uint64_t next; // the next of its references to follow
            uint64_t references;
            uint64_t firstReference; // where its references begin in data
            int deepest;
        };
        std::vector<Step> path;
        if (!enter(top, &path, &depthOf))
            return false;
        while (!path.empty()) {
            Step &step = path.back();
            if (int(path.size()) > limit)
                return false;
            if (step.next == step.references) {
                const int depth = step.deepest + 1;
                depthOf[size_t(step.object)] = depth;
                path.pop_back();
                if (!path.empty() && depth > path.back().deepest)
                    path.back().deepest = depth;
                continue;
            }
            const uint64_t child =
                number(data + step.firstReference + step.next * refSize, refSize);
            ++step.next;
            if (child >= count)
                return false;
            const int known = depthOf[size_t(child)];
            if (known == followed)
                return false; // a loop
            if (known != unknown) {
                if (known > step.deepest)
                    step.deepest = known;
                continue;
            }
            if (!enter(child, &path, &depthOf))
                return false;
        }
        return depthOf[size_t(top)] <= limit;
    }

private:
    uint64_t number(const uint8_t *at, unsigned bytes) const
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    // Puts an object on the path if it is a container, or records that it holds none.
    template<typename Path>
    bool enter(uint64_t object, Path *path, std::vector<int> *depthOf)
    {
        const uint64_t at = number(data + tableAt + object * offsetSize, offsetSize);
        if (at < 8 || at >= tableAt)
            return false;
        const uint8_t marker = data[at];
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            (*depthOf)[size_t(object)] = 0;
            return true;
        }
        uint64_t items = marker & 0xF;
        uint64_t first = at + 1;
        if (items == 0xF) {
            // The count follows as an integer object: 0x1N and 2^N bytes.
            if (first >= tableAt || (data[first] >> 4) != 0x1 || (data[first] & 0xF) > 3)
                return false;
            const unsigned bytes = 1u << (data[first] & 0xF);
            if (first + 1 + bytes > tableAt)
                return false;
            items = number(data + first + 1, bytes);
            first += 1 + bytes;
        }
        const uint64_t references = kind == 0xD ? 2 * items : items;
        if (items > tableAt || references > (tableAt - first) / refSize)
            return false;
        (*depthOf)[size_t(object)] = followed;
        path->push_back({object, 0, references, first, 0});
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
};

} // namespace

bool EVyrPlistDepth::within(const QByteArray &bytes, int limit)
{
    if (bytes.startsWith("bplist00"))
        return BinaryList(bytes).within(limit);
    return xmlWithin(bytes.constData(), bytes.constData() + bytes.size(), limit);
}
