/*
 * Turns parsed template pieces back into template text, and adds helpers for positions and
 * one-line messages. Statements print their pipe, pipes their commands, and commands their
 * arguments; an argument that is itself a pipe leads back to the pipe printer. The append
 * functions share the caller's string, while the public text functions start a new one. Pointers
 * that a node's kind calls for are followed unchecked, so the tree must be complete.
 */
#include "templates/parse_tree.h"

#include <cstring>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::templates {

namespace {

void appendPipe(std::string& out, const Pipe& p);

void appendCommand(std::string& out, const Command& c) {
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0) out.push_back(' ');
        const Expr& arg = *c.args[i];
        // A nested pipe needs its parentheses here because exprText returns it bare; without them
        // its words would read as further arguments, print (len .X) becoming print len .X.
        if (arg.kind == ExprKind::kPipe) {
            out.push_back('(');
            appendPipe(out, *arg.pipe);
            out.push_back(')');
        } else {
            out.append(exprText(arg));
        }
    }
}

void appendPipe(std::string& out, const Pipe& p) {
    for (size_t i = 0; i < p.decls.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(p.decls[i]);
    }
    // isAssign matters only when variables are declared: $i and $e before .Items give "$i, $e :=
    // .Items".
    if (!p.decls.empty()) out.append(p.isAssign ? " = " : " := ");
    for (size_t i = 0; i < p.cmds.size(); ++i) {
        if (i > 0) out.append(" | ");
        appendCommand(out, *p.cmds[i]);
    }
}

// Only the opening action: the bodies may be long and nest deeply.
void appendControl(std::string& out, std::string_view word, const Stmt& s) {
    out.append("{{").append(word).push_back(' ');
    appendPipe(out, *s.pipe);
    out.append("}}");
}

void appendStmt(std::string& out, const Stmt& s) {
    switch (s.kind) {
        case StmtKind::kText:
            out.append(s.text);
            return;
        case StmtKind::kAction:
            out.append("{{");
            appendPipe(out, *s.pipe);
            out.append("}}");
            return;
        case StmtKind::kIf:
            appendControl(out, "if", s);
            return;
        case StmtKind::kWith:
            appendControl(out, "with", s);
            return;
        case StmtKind::kRange:
            appendControl(out, "range", s);
            return;
        case StmtKind::kTemplate:
            out.append("{{template ");
            appendQuoted(out, s.text);
            // Only here may the pipe be null, for a template invoked without a value; the other
            // kinds that print a pipe dereference it directly.
            if (s.pipe != nullptr) {
                out.push_back(' ');
                appendPipe(out, *s.pipe);
            }
            out.append("}}");
            return;
        case StmtKind::kBreak:
            out.append("{{break}}");
            return;
        case StmtKind::kContinue:
            out.append("{{continue}}");
            return;
    }
}

// Empty text counts as white space, while a malformed UTF-8 sequence does not.
bool isWhiteSpaceText(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = decodeUtf8(s, i);
        if (!c.valid || !unicode::isWhiteSpace(c.cp)) return false;
        i += c.length;
    }
    return true;
}

}  // namespace

// Copies the bytes into the arena, so the view lasts no longer than the arena's memory and has no
// terminating zero. Empty input allocates nothing.
std::string_view ParsedTemplate::keep(std::string_view s) {
    if (s.empty()) return {};
    auto* p = static_cast<char*>(arena.allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
}

// An action makes the list non-empty even if it would print nothing; a list without items is
// empty.
bool isEmptyList(const List& list) {
    for (const Stmt* s : list.items) {
        if (s->kind != StmtKind::kText || !isWhiteSpaceText(s->text)) return false;
    }
    return true;
}

std::string exprText(const Expr& e) {
    switch (e.kind) {
        case ExprKind::kDot:
            return ".";
        case ExprKind::kNil:
            return "nil";
        case ExprKind::kBool:
            return e.boolValue ? "true" : "false";
        case ExprKind::kNumber:
        case ExprKind::kString:
        case ExprKind::kField:
        case ExprKind::kVariable:
        case ExprKind::kIdentifier:
            return std::string(e.source);
        case ExprKind::kPipe:
            return pipeText(*e.pipe);
        case ExprKind::kChain: {
            std::string out;
            // Parentheses keep the trailing source applied to the whole pipe rather than to its
            // last argument, as in (index .M 1).Name.
            if (e.operand->kind == ExprKind::kPipe) {
                out.push_back('(');
                appendPipe(out, *e.operand->pipe);
                out.push_back(')');
            } else {
                out = exprText(*e.operand);
            }
            out.append(e.source);
            return out;
        }
    }
    return {};
}

std::string commandText(const Command& c) {
    std::string out;
    appendCommand(out, c);
    return out;
}

std::string pipeText(const Pipe& p) {
    std::string out;
    appendPipe(out, p);
    return out;
}

std::string stmtText(const Stmt& s) {
    std::string out;
    appendStmt(out, s);
    return out;
}

LineColumn lineColumn(std::string_view text, size_t pos) {
    const std::string_view before = text.substr(0, pos);
    size_t line = 1;
    for (const char c : before) line += c == '\n';
    const size_t lastNewline = before.rfind('\n');
    const size_t column = lastNewline == std::string_view::npos ? pos : pos - lastNewline - 1;
    return {line, column};
}

// Backslashes already present stay as they are, so the escaping cannot be reversed reliably.
std::string oneLine(std::string message) {
    if (message.find_first_of("\n\r") == std::string::npos) return message;
    std::string out;
    out.reserve(message.size() + 8);
    for (const char c : message) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace shelver::templates
