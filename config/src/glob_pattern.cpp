/*
 * Compiles a shell-style glob into a list of tokens once, then matches whole strings against it.
 * compile turns '?', '*', bracket classes and other bytes into tokens, folds runs of stars into
 * one, and fails on an unterminated class or a backwards range. matches walks the tokens over the
 * text byte by byte, keeping one point to back-track to. A pattern must cover the whole text,
 * since matching is anchored at both ends.
 */
#include "config/permissions.hpp"

namespace tembrel::config {

std::optional<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    GlobPattern g;
    g.source_ = std::string(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        Token t;
        if (c == '?') {
            t.kind = Token::Kind::any_one;
        } else if (c == '*') {
            // A run of stars matches what one star matches.
            if (!g.tokens_.empty() && g.tokens_.back().kind == Token::Kind::any_run) {
                // Skipping here gives "a**b" the same tokens as "a*b", so the matcher has one star
                // fewer to back-track over.
                continue;
            }
            t.kind = Token::Kind::any_run;
        } else if (c == '[') {
            t.kind = Token::Kind::set;
            std::size_t j = i + 1;
            // Either '!' or '^' right after '[' negates the class, so "[!a-c]" matches any byte
            // except a, b and c.
            if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
                t.negated = true;
                ++j;
            }
            // A "]" first in the class is a member, not its end.
            bool first = true;
            for (;; first = false) {
                if (j >= pattern.size()) {
                    return std::nullopt;  // unterminated class
                }
                if (pattern[j] == ']' && !first) {
                    break;
                }
                unsigned char lo = static_cast<unsigned char>(pattern[j]);
                unsigned char hi = lo;
                // A '-' forms a range only when a byte other than ']' follows it, so in "[a-]" the
                // dash is a member. For "[a-c]", lo is 'a', hi is 'c', and j moves onto 'c'.
                if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
                    hi = static_cast<unsigned char>(pattern[j + 2]);
                    if (hi < lo) {
                        return std::nullopt;  // a range that runs backwards
                    }
                    j += 2;
                }
                t.ranges.emplace_back(lo, hi);
                ++j;
            }
            // j sits on the closing ']', and the outer loop's ++i steps past it.
            i = j;
        } else {
            t.kind = Token::Kind::literal;
            t.ch = c;
        }
        g.tokens_.push_back(std::move(t));
    }
    return g;
}

bool GlobPattern::matches(std::string_view text) const {
    const auto one = [&](const Token& t, unsigned char c) {
        switch (t.kind) {
            case Token::Kind::literal:
                return static_cast<unsigned char>(t.ch) == c;
            case Token::Kind::any_one:
                return true;
            case Token::Kind::set: {
                bool in = false;
                for (auto [lo, hi] : t.ranges) {
                    in = in || (c >= lo && c <= hi);
                }
                // Comparing with negated flips the result for "[!...]" classes.
                return in != t.negated;
            }
            // Stars are handled by the loop below and never by this per-byte test.
            case Token::Kind::any_run:
                return false;
        }
        return false;
    };
    // Greedy matching with one back-tracking point: the last star seen. Linear
    // in practice and never worse than tokens × text.
    std::size_t p = 0, s = 0;
    std::size_t star = std::string::npos, star_s = 0;
    while (s < text.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) {
            star = p++;
            star_s = s;
        } else if (p < tokens_.size() && one(tokens_[p], static_cast<unsigned char>(text[s]))) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            p = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text, so "ab*" matches "ab".
    while (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) {
        ++p;
    }
    // An empty pattern matches only empty text.
    return p == tokens_.size();
}

}  // namespace tembrel::config
