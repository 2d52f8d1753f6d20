#include "placement/normalize.h"

#include "base/utf8.h"
#include "placement/unicode_tables.h"

namespace shelver::placement {

namespace {

using tables::NormRecord;

// An ill-formed input byte travels through the pipeline as this flag plus the byte,
// a value no code point takes, and is written back as the byte itself.
constexpr char32_t kRawByte = 0x80000000;
bool isRawByte(char32_t cp) {
    return (cp & kRawByte) != 0;
}

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// The stream-safe process keeps every run of non-starters within kMaxNonStarters
// (the generator checks that a non-starter never decomposes to a starter), so a run
// always fits these fixed buffers; the guards where they are filled only keep memory
// safe should that ever fail.
constexpr int kRunCapacity = kMaxNonStarters;

struct NonStarter {
    char32_t cp;
    const NormRecord* record;
};

// Output written through a pointer into a string grown ahead, which saves the
// per-byte bookkeeping of push_back.
class Utf8Buffer {
  public:
    explicit Utf8Buffer(size_t expected) : text_(expected + kMaxCharBytes, '\0') {}

    void put(char32_t cp) {
        if (size_ + kMaxCharBytes > text_.size()) text_.resize(2 * text_.size());
        char* p = text_.data() + size_;
        if (cp < 0x80) {
            p[0] = static_cast<char>(cp);
            size_ += 1;
        } else if (isRawByte(cp)) {
            p[0] = static_cast<char>(cp & 0xFF);
            size_ += 1;
        } else if (cp < 0x800) {
            p[0] = static_cast<char>(0xC0 | (cp >> 6));
            p[1] = static_cast<char>(0x80 | (cp & 0x3F));
            size_ += 2;
        } else if (cp < 0x10000) {
            p[0] = static_cast<char>(0xE0 | (cp >> 12));
            p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            p[2] = static_cast<char>(0x80 | (cp & 0x3F));
            size_ += 3;
        } else {
            p[0] = static_cast<char>(0xF0 | (cp >> 18));
            p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            p[3] = static_cast<char>(0x80 | (cp & 0x3F));
            size_ += 4;
        }
    }

    void append(std::string_view bytes) {
        if (size_ + bytes.size() + kMaxCharBytes > text_.size()) {
            text_.resize(2 * (size_ + bytes.size() + kMaxCharBytes));
        }
        bytes.copy(text_.data() + size_, bytes.size());
        size_ += bytes.size();
    }

    std::string take() {
        text_.resize(size_);
        return std::move(text_);
    }

  private:
    static constexpr size_t kMaxCharBytes = 4;
    std::string text_;
    size_t size_ = 0;
};

// Decodes text, applies the Stream-Safe Text Process, decomposes canonically and puts
// each run of non-starters into canonical order. Hands the result to a sink with
// starter(cp, record), nonStarter(cp, record) and asciiRun(bytes), the last for a
// non-empty run of ASCII characters: starters that neither decompose nor join what
// comes before them. The records save the later stages a lookup; a starter's is null
// where none was looked up (ASCII, Hangul jamo, the joiner, ill-formed bytes).
template <typename Sink>
class Decomposer {
  public:
    explicit Decomposer(Sink& sink) : sink_(sink) {}

    void feed(std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) {
                size_t end = i + 1;
                while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
                asciiRun(text.substr(i, end - i));
                i = end;
                continue;
            }
            const Utf8Char c = decodeUtf8(text, i);
            if (!c.valid) {
                starter(kRawByte | b, nullptr);
                nonStarters_ = 0;
                ++i;
                continue;
            }
            i += c.length;
            character(c.cp, nullptr);
        }
    }

    void finish() { flushRun(); }

    void asciiRun(std::string_view bytes) {
        flushRun();
        nonStarters_ = 0;
        sink_.asciiRun(bytes);
    }

    // One well-formed character; known is its record when the caller has it.
    void character(char32_t cp, const NormRecord* known) {
        if (cp < 0x80) {
            starter(cp, nullptr);
            nonStarters_ = 0;
            return;
        }
        if (cp - kSBase < kSCount) {
            const char32_t s = cp - kSBase;
            nonStarters_ = 0;
            starter(kLBase + s / kNCount, nullptr);
            starter(kVBase + (s % kNCount) / kTCount, nullptr);
            if (s % kTCount != 0) starter(kTBase + s % kTCount, nullptr);
            return;
        }
        const NormRecord& r = known != nullptr ? *known : tables::record(cp);
        // Stream-safe counting (UAX #15, section 13) goes by the character's full
        // compatibility decomposition, whatever form is produced: its leading
        // non-starters extend the current run, and a CGJ goes in first when that would
        // pass the limit. A decomposition made only of non-starters adds all of them
        // to the run (U+0344 counts two); one that holds a starter ends the run and
        // leaves its trailing non-starters as the new run (U+1E69 leaves two, U+FF9E,
        // whose compatibility form is U+3099, counts one although it is a starter).
        if (nonStarters_ + r.leadingNonStarters() > kMaxNonStarters) {
            starter(kCombiningGraphemeJoiner, nullptr);
            nonStarters_ = 0;
        }
        if (r.flags & tables::kFlagOnlyNonStarters) {
            nonStarters_ += r.leadingNonStarters();
        } else {
            nonStarters_ = r.trailingNonStarters();
        }
        if (r.decompositionLength() == 0) {
            emit(cp, r);
            return;
        }
        for (const char32_t d : tables::decomposition(r)) emit(d, tables::record(d));
    }

  private:
    void emit(char32_t cp, const NormRecord& r) {
        if (r.ccc == 0) {
            starter(cp, &r);
            return;
        }
        if (runLength_ == kRunCapacity) flushRun();
        // Insertion keeps the run stably sorted by combining class.
        int at = runLength_++;
        while (at > 0 && run_[at - 1].record->ccc > r.ccc) {
            run_[at] = run_[at - 1];
            --at;
        }
        run_[at] = {cp, &r};
    }

    void starter(char32_t cp, const NormRecord* r) {
        flushRun();
        sink_.starter(cp, r);
    }

    void flushRun() {
        for (int k = 0; k < runLength_; ++k) sink_.nonStarter(run_[k].cp, *run_[k].record);
        runLength_ = 0;
    }

    Sink& sink_;
    int nonStarters_ = 0;  // the stream-safe count
    NonStarter run_[kRunCapacity];
    int runLength_ = 0;
};

class Utf8Sink {
  public:
    explicit Utf8Sink(Utf8Buffer& out) : out_(out) {}
    void starter(char32_t cp, const NormRecord*) { out_.put(cp); }
    void nonStarter(char32_t cp, const NormRecord&) { out_.put(cp); }
    void asciiRun(std::string_view bytes) { out_.append(bytes); }

  private:
    Utf8Buffer& out_;
};

// Canonical composition of decomposed text in canonical order: each character joins
// the last starter when nothing between them blocks it.
class Composer {
  public:
    explicit Composer(Utf8Buffer& out) : out_(out) {}

    void starter(char32_t cp, const NormRecord* r) {
        // A starter can only join a starter right before it.
        if (hasStarter_ && pendingLength_ == 0) {
            if (const char32_t p = composeWithStarter(cp)) {
                setStarter(p, nullptr);
                return;
            }
        }
        flush();
        setStarter(cp, r);
    }

    void nonStarter(char32_t cp, const NormRecord& r) {
        if (!hasStarter_) {  // nothing before it to join
            out_.put(cp);
            return;
        }
        // Pending marks are in canonical order, so the last one has the highest class.
        if (pendingLength_ == 0 || pending_[pendingLength_ - 1].record->ccc < r.ccc) {
            if (const char32_t p = composeWithStarter(cp)) {
                setStarter(p, nullptr);
                return;
            }
        }
        if (pendingLength_ == kRunCapacity) {
            flush();
            out_.put(cp);
            return;
        }
        pending_[pendingLength_++] = {cp, &r};
    }

    // ASCII is never the second of a pair: all but the last character are final.
    void asciiRun(std::string_view bytes) {
        flush();
        out_.append(bytes.substr(0, bytes.size() - 1));
        setStarter(static_cast<unsigned char>(bytes.back()), nullptr);
    }

    void finish() { flush(); }

  private:
    char32_t composeWithStarter(char32_t second) {
        if (second < 0x80 || isRawByte(starter_)) return 0;  // ASCII is never a second
        if (starter_ - kLBase < kLCount && second - kVBase < kVCount) {
            return kSBase + ((starter_ - kLBase) * kVCount + (second - kVBase)) * kTCount;
        }
        if (starter_ - kSBase < kSCount && (starter_ - kSBase) % kTCount == 0 &&
            second - kTBase - 1 < kTCount - 1) {
            return starter_ + (second - kTBase);
        }
        if (starterRecord_ == nullptr) starterRecord_ = &tables::record(starter_);
        return tables::compose(*starterRecord_, second);
    }

    void setStarter(char32_t cp, const NormRecord* r) {
        starter_ = cp;
        starterRecord_ = r;
        hasStarter_ = true;
    }

    void flush() {
        if (hasStarter_) out_.put(starter_);
        for (int k = 0; k < pendingLength_; ++k) out_.put(pending_[k].cp);
        pendingLength_ = 0;
        hasStarter_ = false;
    }

    Utf8Buffer& out_;
    bool hasStarter_ = false;
    char32_t starter_ = 0;
    const NormRecord* starterRecord_ = nullptr;  // null until needed
    NonStarter pending_[kRunCapacity];           // not composed, after starter_
    int pendingLength_ = 0;
};

// Whether the nonspacing marks that follow a character are accents, which go: after a
// Latin or Greek letter they are; after other scripts they are part of the letter (the
// breve of Cyrillic й, kana voicing, Indic vowel signs). A mark with no base at all, at
// the start or after a '/', goes too, so that a path cleans as its components do.
class AccentTracker {
  public:
    // Whether a nonspacing mark here is dropped.
    bool dropsMarks() const { return dropsMarks_; }

    void ascii(unsigned char c) {
        dropsMarks_ = c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    void rawByte() { dropsMarks_ = false; }
    void character(const NormRecord& r) {
        if (!(r.flags & tables::kFlagInheritsBase)) {
            dropsMarks_ = (r.flags & tables::kFlagAccentBase) != 0;
        }
    }

  private:
    bool dropsMarks_ = true;
};

// Between the two normalizations of the cleaning: drops the accents and turns each
// ill-formed byte into U+FFFD, handing the rest on as characters.
template <typename Next>
class MarkFilter {
  public:
    explicit MarkFilter(Next& next) : next_(next) {}

    void starter(char32_t cp, const NormRecord* r) {
        if (isRawByte(cp)) {
            accents_.rawByte();
            next_.character(kReplacementChar, nullptr);
            return;
        }
        if (r == nullptr) {
            if (cp < 0x80) {
                accents_.ascii(static_cast<unsigned char>(cp));
                next_.character(cp, nullptr);
                return;
            }
            r = &tables::record(cp);
        }
        pass(cp, *r);
    }
    void nonStarter(char32_t cp, const NormRecord& r) { pass(cp, r); }
    void asciiRun(std::string_view bytes) {
        accents_.ascii(static_cast<unsigned char>(bytes.back()));
        next_.asciiRun(bytes);
    }

  private:
    void pass(char32_t cp, const NormRecord& r) {
        if ((r.flags & tables::kFlagNonspacingMark) && accents_.dropsMarks()) return;
        accents_.character(r);
        next_.character(cp, &r);
    }

    Next& next_;
    AccentTracker accents_;
};

}  // namespace

std::string stripNonspacingMarks(std::string_view text) {
    Utf8Buffer out(text.size());
    Composer composer(out);
    Decomposer<Composer> recompose(composer);
    MarkFilter<Decomposer<Composer>> filter(recompose);
    Decomposer<MarkFilter<Decomposer<Composer>>> decompose(filter);
    decompose.feed(text);
    decompose.finish();
    recompose.finish();
    composer.finish();
    return out.take();
}

std::string dropNonspacingMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t kept = 0;  // start of the bytes not yet copied
    AccentTracker accents;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            accents.ascii(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const Utf8Char c = decodeUtf8(text, i);
        if (c.valid) {
            const NormRecord& r = tables::record(c.cp);
            if (!(r.flags & tables::kFlagNonspacingMark) || !accents.dropsMarks()) {
                accents.character(r);
                i += c.length;
                continue;
            }
        } else {
            accents.rawByte();
        }
        out.append(text.substr(kept, i - kept));
        if (!c.valid) appendUtf8(out, kReplacementChar);
        i += c.length;
        kept = i;
    }
    out.append(text.substr(kept));
    return out;
}

std::string toNfd(std::string_view text) {
    Utf8Buffer out(text.size() + text.size() / 2);
    Utf8Sink sink(out);
    Decomposer<Utf8Sink> decomposer(sink);
    decomposer.feed(text);
    decomposer.finish();
    return out.take();
}

std::string toNfc(std::string_view text) {
    Utf8Buffer out(text.size());
    Composer composer(out);
    Decomposer<Composer> decomposer(composer);
    decomposer.feed(text);
    decomposer.finish();
    composer.finish();
    return out.take();
}

uint8_t combiningClass(char32_t cp) {
    return cp > 0x10FFFF ? 0 : tables::record(cp).ccc;
}

bool isNonspacingMark(char32_t cp) {
    return cp <= 0x10FFFF && (tables::record(cp).flags & tables::kFlagNonspacingMark) != 0;
}

}  // namespace shelver::placement
