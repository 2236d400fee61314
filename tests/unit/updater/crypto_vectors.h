// Reading the public test-vector files of tests/fixtures/vectors for the digest and signature
// tests: whole files, hexadecimal fields, NIST CAVP .rsp records and a small JSON reader
// (enough for the Wycheproof and Ed25519 edge-case suites).
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Loads test vectors from the source tree and turns them into values that tests can loop over.
// read_vector_file takes in a whole file; read_sha_vectors then walks its lines, while
// read_json_vectors has JsonReader build a tree of Json values. Bad input throws, so a missing
// file or field fails the test instead of leaving it with no cases. The macro joins string
// literals at compile time, so HALVEX_SOURCE_DIR must itself be a literal.
#define CRYPTO_VECTORS HALVEX_SOURCE_DIR "/tests/fixtures/vectors/"

// Binary mode keeps line ends as they are in the file, so a carriage return can reach the callers.
// An empty file gives an empty string.
inline std::string read_vector_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Two digits make one byte, so "0aff" gives 0x0a and 0xff. Empty text gives no bytes, which is a
// valid empty message.
inline std::vector<uint8_t> hex_bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length: " + hex);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The digits come out in lowercase, high half first: 0xa5 gives "a5". Callers compare the text
// directly, so the letter case matters.
inline std::string hex_text(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// One "Len / Msg / MD" record of a byte-oriented SHAVS file.
struct ShaVector {
    size_t length_bits;
    std::vector<uint8_t> message;
    std::string digest_hex;
};

inline std::vector<ShaVector> read_sha_vectors(const std::string& file) {
    std::istringstream lines(read_vector_file(CRYPTO_VECTORS "nist_cavp/" + file));
    std::vector<ShaVector> vectors;
    std::string line;
    // Carried from line to line: "Len" and "Msg" fill it and "MD" completes the record. The length
    // must come before the message, which is cut to it.
    ShaVector current{};
    // Takes what follows the '=' without surrounding blanks or a carriage return. For an empty
    // value both searches find nothing; npos + 1 wraps to 0, so the erase leaves an empty string
    // and does not throw.
    auto value = [](const std::string& l) {
        std::string v = l.substr(l.find('=') + 1);
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(" \r") + 1);
        return v;
    };
    while (std::getline(lines, line)) {
        if (line.rfind("Len =", 0) == 0) current.length_bits = std::stoul(value(line));
        if (line.rfind("Msg =", 0) == 0) {
            current.message = hex_bytes(value(line));
            // Len = 0 still carries a placeholder "00" byte.
            current.message.resize(current.length_bits / 8);
        }
        if (line.rfind("MD =", 0) == 0) {
            current.digest_hex = value(line);
            vectors.push_back(current);
        }
    }
    return vectors;
}

// ----------------------------------------------------------------------------------------
// JSON, as far as the vector suites use it: objects, arrays, strings without escapes
// beyond \" \\ \/ \n, numbers, true, false, null.

struct Json {
    // Tells which of the members below holds the value; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    // Sorted by key, not in file order. A key that appears twice keeps its last value.
    std::map<std::string, Json> fields;

    // Throws for an absent key, so a misspelt field name cannot pass as an empty value. Use has()
    // first for fields that are optional.
    const Json& operator[](const std::string& key) const {
        auto it = fields.find(key);
        if (it == fields.end()) throw std::runtime_error("no field " + key);
        return it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};

// A recursive-descent reader: value() picks a method by the first character, and array() and
// object() call value() again for what they hold. They all share at_, which only moves forward and
// is left just after whatever was read.
class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json value() {
        skip_space();
        const char c = peek();
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            Json j;
            j.kind = Json::String;
            j.string = string();
            return j;
        }
        if (text_.compare(at_, 4, "true") == 0) return literal(4, Json::Bool, true);
        if (text_.compare(at_, 5, "false") == 0) return literal(5, Json::Bool, false);
        if (text_.compare(at_, 4, "null") == 0) return literal(4, Json::Null, false);
        // Whatever is none of the above is tried as a number; std::stod throws if it is not one.
        return number();
    }

  private:
    // A reference, so the text must outlive the reader. The Json values own copies and do not
    // depend on it.
    const std::string& text_;
    size_t at_ = 0;

    char peek() const {
        if (at_ >= text_.size()) throw std::runtime_error("JSON ends early");
        return text_[at_];
    }
    void skip_space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) at_++;
    }
    void expect(char c) {
        skip_space();
        if (peek() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        at_++;
    }
    Json literal(size_t length, Json::Kind kind, bool value) {
        at_ += length;
        Json j;
        j.kind = kind;
        j.boolean = value;
        return j;
    }
    std::string string() {
        expect('"');
        std::string s;
        while (peek() != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                // The escaped character is taken here, past the loop's test, so an escaped quote
                // does not end the string.
                c = text_[at_++];
                if (c == 'n') c = '\n';
                if (c == 'u') throw std::runtime_error("JSON: \\u escapes are not read");
            }
            s += c;
        }
        at_++;
        return s;
    }
    Json number() {
        size_t used = 0;
        Json j;
        j.kind = Json::Number;
        // std::stod needs a string of its own, and 32 characters keep that copy small instead of
        // taking the rest of the file for each number. "used" is the length it consumed, 2 for
        // "12, ", and a number must fit in the 32.
        j.number = std::stod(text_.substr(at_, 32), &used);
        at_ += used;
        return j;
    }
    Json array() {
        Json j;
        j.kind = Json::Array;
        expect('[');
        skip_space();
        // The empty array is handled apart, because value() would try to read the ']' as a number.
        if (peek() == ']') return at_++, j;
        for (;;) {
            j.items.push_back(value());
            skip_space();
            if (text_[at_++] == ']') return j;
        }
    }
    Json object() {
        Json j;
        j.kind = Json::Object;
        expect('{');
        skip_space();
        if (peek() == '}') return at_++, j;
        for (;;) {
            skip_space();
            std::string key = string();
            expect(':');
            j.fields[key] = value();
            skip_space();
            if (text_[at_++] == '}') return j;
        }
    }
};

inline Json read_json_vectors(const std::string& file) {
    const std::string text = read_vector_file(CRYPTO_VECTORS + file);
    return JsonReader(text).value();
}
