// The parsed form of a template: statements, pipelines, commands and arguments.
#pragma once

#include <cstddef>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "templates/constants.h"
#include "templates/functions.h"

namespace shelver::templates {

// Every node lives in the arena of its ParsedTemplate and is never destroyed on its
// own: all views and vectors point into that arena.

struct Pipe;

enum class ExprKind {
    kDot,
    kNil,
    kBool,
    kNumber,
    kString,
    kField,       // .A.B
    kVariable,    // $, $x, $x.A
    kIdentifier,  // a function name
    kPipe,        // a parenthesised pipeline
    kChain,       // a parenthesised pipeline or a function name, followed by fields
};

struct Expr {
    ExprKind kind = ExprKind::kDot;
    size_t pos = 0;           // byte offset in the template's text
    std::string_view source;  // as written; for kChain, its fields (".A.B")
    bool boolValue = false;
    NumberConstant number;
    std::string_view text;          // kString: the value
    Builtin builtin{};              // kIdentifier
    const Pipe* pipe = nullptr;     // kPipe
    const Expr* operand = nullptr;  // kChain: what the fields are looked up in
};

struct Command {
    explicit Command(std::pmr::memory_resource* r) : args(r) {}
    size_t pos = 0;
    std::pmr::vector<const Expr*> args;  // a function name first, or one argument
};

struct Pipe {
    explicit Pipe(std::pmr::memory_resource* r) : decls(r), cmds(r) {}
    size_t pos = 0;
    bool isAssign = false;                     // $x = ... rather than $x := ...
    std::pmr::vector<std::string_view> decls;  // the variables it declares or assigns
    std::pmr::vector<const Command*> cmds;
};

struct List;

enum class StmtKind { kText, kAction, kIf, kWith, kRange, kTemplate, kBreak, kContinue };

struct Stmt {
    StmtKind kind = StmtKind::kText;
    size_t pos = 0;
    std::string_view text;           // kText: the bytes; kTemplate: the name
    const Pipe* pipe = nullptr;      // kAction, kIf, kWith, kRange; kTemplate (may be null)
    const List* body = nullptr;      // kIf, kWith, kRange
    const List* elseBody = nullptr;  // kIf, kWith, kRange (may be null)
};

struct List {
    explicit List(std::pmr::memory_resource* r) : items(r) {}
    std::pmr::vector<const Stmt*> items;
};

struct ParsedTemplate {
    ParsedTemplate() = default;
    ParsedTemplate(const ParsedTemplate&) = delete;
    ParsedTemplate& operator=(const ParsedTemplate&) = delete;

    // The usual template fits in the inline block, so that parsing allocates little.
    alignas(std::max_align_t) std::byte inlineArena[2048];
    std::pmr::monotonic_buffer_resource arena{inlineArena, sizeof inlineArena};

    std::string_view name;  // the name it was parsed under; messages name it
    std::string_view text;  // its text, for the lines and columns of messages
    std::pmr::map<std::string_view, const List*> trees{&arena};  // the named templates
    int maxParenDepth = 0;                                       // how deeply evaluation recurses

    // Nodes holding vectors get the arena for them.
    template <typename T>
    T* make() {
        void* p = arena.allocate(sizeof(T), alignof(T));
        if constexpr (std::is_constructible_v<T, std::pmr::memory_resource*>) {
            return new (p) T(&arena);
        } else {
            return new (p) T();
        }
    }
    std::string_view keep(std::string_view s);  // a copy in the arena
};

// A list holding nothing but white space: such a template may be defined again.
bool isEmptyList(const List& list);

// The text of a node as messages show it, rebuilt from the tree (for if, with and
// range, their opening action).
std::string exprText(const Expr& e);
std::string commandText(const Command& c);
std::string pipeText(const Pipe& p);
std::string stmtText(const Stmt& s);

// The line (from 1) and the byte offset within it (from 0) of pos in text.
struct LineColumn {
    size_t line;
    size_t column;
};
LineColumn lineColumn(std::string_view text, size_t pos);

// An error message as one line: the text a template quotes (a raw string spans lines)
// has its line breaks written as \n and \r, so a log line is never split.
std::string oneLine(std::string message);

}  // namespace shelver::templates
