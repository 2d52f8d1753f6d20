/*
 * Turns the text of a template into a tree of statements, pipelines, commands and expressions by
 * recursive descent, and files each named body in t.trees. Items come from the lexer through a
 * small push-back buffer; textOrAction reads one piece of text or one action, itemList gathers
 * these up to a closing marker, and pipeline, command, operand and term break an action down to
 * single values. Nodes are made in the template's arena, and the variables in scope, the range
 * depth and the nesting depth are parser state, checked as parsing goes on. The first error ends
 * the parse: functions return at once without restoring that state, so a Parser serves for one
 * parse.
 */
#include "templates/parser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/quote.h"
#include "templates/lexer.h"

namespace shelver::templates {

namespace {

enum class Marker { kNone, kEnd, kElse };

// What one text-or-action step yields: a statement, or the {{end}} or {{else}} that
// closes the enclosing list.
struct Parsed {
    // Null exactly when marker is kEnd or kElse, so callers test marker before they store the
    // statement.
    const Stmt* stmt = nullptr;
    Marker marker = Marker::kNone;
};

std::string_view markerText(Marker m) {
    switch (m) {
        case Marker::kNone:
            return "";
        case Marker::kEnd:
            return "{{end}}";
        case Marker::kElse:
            return "{{else}}";
    }
    return "";
}

// These are the types that term() turns into an expression, and the two lists must stay in step.
// Because pipeline() asks here first, command() is sure to get at least one argument; a type
// listed only here would pass pipeline() and then be refused in command().
bool startsCommand(ItemType type) {
    switch (type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
            return true;
        default:
            return false;
    }
}

class Parser {
  public:
    explicit Parser(ParsedTemplate& t) : t_(t), lex_(t.text) {}

    Status parse();

  private:
    // The token buffer: up to three items read ahead, token_[0] the latest read.
    Item next();
    // Only the count moves, so this is right only straight after a read, once, while the item
    // returned by next() still sits in its slot.
    void backup() { ++peekCount_; }
    void backup2(Item t1);
    void backup3(Item t2, Item t1);
    Item peek();
    Item nextNonSpace();
    Item peekNonSpace();

    // Messages are built out of line, so that the frames of the recursive descent stay
    // small: the nesting allowed must fit the stack even with sanitizers.
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> errorAt(const Item& item,
                                                                std::string_view a,
                                                                std::string_view b = {},
                                                                std::string_view c = {}) const;
    // Reports the line of the latest item read from the lexer, token_[0], even if it has been
    // pushed back since.
    std::unexpected<Error> errorf(std::string_view a, std::string_view b = {},
                                  std::string_view c = {}) const {
        return errorAt(token_[0], a, b, c);
    }
    // The text between before and after, quoted.
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> errorQuoted(
        std::string_view before, std::string_view text, std::string_view after = {}) const;
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> unexpected(const Item& token,
                                                                   std::string_view context) const;
    Result<Item> expect(ItemType type, std::string_view context);

    Status enterNesting();
    void leaveNesting() { --depth_; }

    [[gnu::noinline]] Status parseDefinition();
    [[gnu::noinline]] Status add(std::string_view name, const List* root);
    Result<Parsed> itemList(List** list);
    Result<Parsed> textOrAction();
    Result<Parsed> action();
    Result<Parsed> control(StmtKind kind, std::string_view context);
    [[gnu::noinline]] Result<Parsed> blockControl();
    [[gnu::noinline]] Result<Parsed> templateControl();
    [[gnu::noinline]] Result<Parsed> loopControl(StmtKind kind, size_t pos, std::string_view word,
                                                 std::string_view outside);
    [[gnu::noinline]] Result<std::string_view> templateName(const Item& token,
                                                            std::string_view context);
    Result<const Pipe*> pipeline(std::string_view context, ItemType end);
    [[gnu::noinline]] Status declarations(Pipe* pipe, std::string_view context);
    [[gnu::noinline]] Status checkPipeline(const Pipe& pipe, std::string_view context) const;
    [[gnu::noinline]] Result<const Command*> command();
    Result<const Expr*> operand();
    [[gnu::noinline]] Result<const Expr*> term();
    [[gnu::noinline]] Result<const Expr*> constant(const Item& token);
    [[gnu::noinline]] Result<const Expr*> chain(const Expr* node);

    Stmt* newStmt(StmtKind kind, size_t pos);
    Expr* newExpr(ExprKind kind, const Item& token);
    // "$" is found at any time: each tree starts with it, and control() never cuts vars_ shorter
    // than it found it.
    bool declared(std::string_view name) const {
        return std::find(vars_.begin(), vars_.end(), name) != vars_.end();
    }

    // Each template the text defines starts with only $ declared and outside any range.
    struct Scope {
        std::vector<std::string_view> vars;
        int rangeDepth;
        std::optional<size_t> actionPos;
    };
    Scope enterTree();
    void leaveTree(Scope saved);

    ParsedTemplate& t_;
    Lexer lex_;
    Item token_[3];
    // How many items wait to be read again; they are taken from token_[peekCount_ - 1] down to
    // token_[0].
    int peekCount_ = 0;
    // Names in scope, in order of declaration. An assignment adds its name a second time, which
    // does no harm because the list is only searched and cut back to an earlier length.
    std::vector<std::string_view> vars_{"$"};
    // Counts the ranges of the current tree whose body is being parsed; {{break}} and {{continue}}
    // need it above zero.
    int rangeDepth_ = 0;
    std::optional<size_t> actionPos_;  // where the action being parsed began
    // Open define, block, if, with, range and parenthesis levels together. enterTree() leaves it
    // alone, since it limits the parser's own recursion, which goes on through a nested block.
    int depth_ = 0;
    // Open parentheses alone; the highest value reached goes to maxParenDepth.
    int parenDepth_ = 0;
};

// After backup3() the count is 3, so three calls return token_[2], token_[1] and token_[0], and
// the fourth reads a new item into token_[0].
Item Parser::next() {
    if (peekCount_ > 0) {
        --peekCount_;
    } else {
        token_[0] = lex_.next();
    }
    return token_[peekCount_];
}

// Puts t1 back in front of the latest item read. That item must still be in token_[0]; the count
// is set rather than raised, so it does not matter whether it had been pushed back already.
void Parser::backup2(Item t1) {
    token_[1] = t1;
    peekCount_ = 2;
}

// The items come back in the order t2, t1, token_[0]: t2 is the earliest of the three.
void Parser::backup3(Item t2, Item t1) {
    token_[1] = t1;
    token_[2] = t2;
    peekCount_ = 3;
}

// token_[peekCount_ - 1] is the slot next() would return, so peeking twice gives the same item and
// reads the lexer at most once.
Item Parser::peek() {
    if (peekCount_ > 0) return token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = lex_.next();
    return token_[0];
}

Item Parser::nextNonSpace() {
    Item token;
    do {
        token = next();
    } while (token.type == ItemType::kSpace);
    return token;
}

// The spaces it skips are gone for good. A caller that needs to know whether a space stood there
// must call peek() first, as declarations() does.
Item Parser::peekNonSpace() {
    const Item token = nextNonSpace();
    backup();
    return token;
}

std::unexpected<Error> Parser::errorAt(const Item& item, std::string_view a, std::string_view b,
                                       std::string_view c) const {
    std::string message(t_.name);
    message.append(": template: line ");
    message.append(std::to_string(lineColumn(t_.text, item.pos).line)).append(": ");
    message.append(a).append(b).append(c);
    return fail(oneLine(std::move(message)));
}

std::unexpected<Error> Parser::errorQuoted(std::string_view before, std::string_view text,
                                           std::string_view after) const {
    return errorf(before, quoteText(text), after);
}

// For an error item, val is itself the lexer's message, so it is passed on instead of being
// described as an unexpected item.
std::unexpected<Error> Parser::unexpected(const Item& token, std::string_view context) const {
    if (token.type != ItemType::kError) {
        return errorf("unexpected ", describeItem(token), " in " + std::string(context));
    }
    std::string description(token.val);
    if (actionPos_) {
        const size_t actionLine = lineColumn(t_.text, *actionPos_).line;
        // The start of the action is named only when it lies on another line than the error; on
        // the same line it would tell the reader nothing new.
        if (actionLine != lineColumn(t_.text, token.pos).line) {
            // "unclosed action started at ...", not "unclosed action in action started at ...".
            description.append(token.val.ends_with(" action") ? " started at "
                                                              : " in action started at ");
            description.append("line ").append(std::to_string(actionLine));
        }
    }
    return errorf(description);
}

Result<Item> Parser::expect(ItemType type, std::string_view context) {
    const Item token = nextNonSpace();
    if (token.type != type) return unexpected(token, context);
    return token;
}

// Up to kMaxExprDepth levels may be open at once; the next one fails before the parser recurses
// into it. Each success needs one leaveNesting() on the way out.
Status Parser::enterNesting() {
    if (depth_ >= kMaxExprDepth) return errorf("max expression depth exceeded");
    ++depth_;
    return {};
}

// Sets aside the state that belongs to the surrounding tree, so that a define or block body cannot
// see outer variables or break out of an outer range. The result must go back through leaveTree()
// once the body is done.
Parser::Scope Parser::enterTree() {
    Scope saved{std::move(vars_), rangeDepth_, actionPos_};
    vars_ = {"$"};
    rangeDepth_ = 0;
    actionPos_.reset();
    return saved;
}

void Parser::leaveTree(Scope saved) {
    vars_ = std::move(saved.vars);
    rangeDepth_ = saved.rangeDepth;
    actionPos_ = saved.actionPos;
}

Stmt* Parser::newStmt(StmtKind kind, size_t pos) {
    Stmt* s = t_.make<Stmt>();
    s->kind = kind;
    s->pos = pos;
    return s;
}

Expr* Parser::newExpr(ExprKind kind, const Item& token) {
    Expr* e = t_.make<Expr>();
    e->kind = kind;
    e->pos = token.pos;
    e->source = token.val;
    return e;
}

Status Parser::parse() {
    List* root = t_.make<List>();
    // Definitions are recognised only in this loop. Inside a body, {{define}} reaches action(),
    // which takes it for a pipeline and reports it as unexpected.
    while (peek().type != ItemType::kEOF) {
        if (peek().type == ItemType::kLeftDelim) {
            const Item delim = next();
            if (nextNonSpace().type == ItemType::kDefine) {
                TRY(parseDefinition());
                continue;
            }
            // Not a definition: the delimiter goes back in front of the item after it, so that
            // textOrAction() sees the action from its beginning.
            backup2(delim);
        }
        const Parsed n = TRY(textOrAction());
        // At the top level no structure is open, so there is nothing for an {{end}} or {{else}} to
        // close.
        if (n.marker != Marker::kNone) return errorf("unexpected ", markerText(n.marker));
        root->items.push_back(n.stmt);
    }
    // The text's own body is added last, after its definitions. If the text is named "page",
    // defines "page" itself and has only white space around that, add() keeps the definition.
    return add(t_.name, root);
}

Status Parser::parseDefinition() {
    constexpr std::string_view kContext = "define clause";
    Scope saved = enterTree();
    const Item token = nextNonSpace();
    if (token.type != ItemType::kString && token.type != ItemType::kRawString) {
        return unexpected(token, kContext);
    }
    const std::string_view name = TRY(templateName(token, kContext));
    TRY(expect(ItemType::kRightDelim, kContext));
    // Counted here because itemList() recurses: the body's own structures come on top of this
    // level.
    TRY(enterNesting());
    List* root = nullptr;
    const Parsed end = TRY(itemList(&root));
    leaveNesting();
    if (end.marker != Marker::kEnd) {
        return errorf("unexpected ", markerText(end.marker), " in define clause");
    }
    TRY(add(name, root));
    leaveTree(std::move(saved));
    return {};
}

// A name may be given a second body only when one of the two is blank.
Status Parser::add(std::string_view name, const List* root) {
    const auto it = t_.trees.find(name);
    if (it == t_.trees.end()) {
        // The map stores a view, so name must live as long as the tree: it is either the
        // template's own name or a copy templateName() made in the arena.
        t_.trees.emplace(name, root);
        return {};
    }
    // A blank first body gives way to whatever comes later, blank or not. With a non-blank first
    // body, a blank second one is dropped and a non-blank one is an error.
    if (isEmptyList(*it->second)) {
        it->second = root;
        return {};
    }
    if (!isEmptyList(*root)) {
        return errorQuoted("multiple definition of template ", name);
    }
    return {};
}

// Reads statements until an {{end}} or {{else}}, which it hands back for the caller to accept or
// refuse. The list is made before anything is read, so on success it is never null, though it may
// have no items. Running out of text first is an error.
Result<Parsed> Parser::itemList(List** list) {
    *list = t_.make<List>();
    while (peekNonSpace().type != ItemType::kEOF) {
        const Parsed n = TRY(textOrAction());
        if (n.marker != Marker::kNone) return n;
        (*list)->items.push_back(n.stmt);
    }
    return errorf("unexpected EOF");
}

Result<Parsed> Parser::textOrAction() {
    const Item token = nextNonSpace();
    switch (token.type) {
        case ItemType::kText: {
            Stmt* s = newStmt(StmtKind::kText, token.pos);
            s->text = token.val;
            return Parsed{s};
        }
        case ItemType::kLeftDelim: {
            // Kept while the action is parsed, so that unexpected() can say where an unfinished
            // action began.
            actionPos_ = token.pos;
            Result<Parsed> r = action();
            actionPos_.reset();
            return r;
        }
        default:
            return unexpected(token, "input");
    }
}

Result<Parsed> Parser::action() {
    const Item token = nextNonSpace();
    switch (token.type) {
        case ItemType::kBlock:
            return blockControl();
        case ItemType::kBreak:
            return loopControl(StmtKind::kBreak, token.pos, "{{break}}",
                               "{{break}} outside {{range}}");
        case ItemType::kContinue:
            return loopControl(StmtKind::kContinue, token.pos, "{{continue}}",
                               "{{continue}} outside {{range}}");
        case ItemType::kElse: {
            // "{{else if" and "{{else with" leave the word for the enclosing structure.
            const Item after = peekNonSpace();
            // The word stays in the buffer, where control() finds it with peek(). An {{else with}}
            // inside an if does not match there, so itemList() then meets the bare word and
            // reports it as unexpected.
            if (after.type != ItemType::kIf && after.type != ItemType::kWith) {
                TRY(expect(ItemType::kRightDelim, "else"));
            }
            return Parsed{nullptr, Marker::kElse};
        }
        case ItemType::kEnd:
            TRY(expect(ItemType::kRightDelim, "end"));
            return Parsed{nullptr, Marker::kEnd};
        case ItemType::kIf:
            return control(StmtKind::kIf, "if");
        case ItemType::kRange:
            return control(StmtKind::kRange, "range");
        case ItemType::kTemplate:
            return templateControl();
        case ItemType::kWith:
            return control(StmtKind::kWith, "with");
        default:
            break;
    }
    // No keyword, so the item is the start of a plain pipeline and is read again from there.
    // Variables it declares stay in vars_ until the enclosing structure or tree ends.
    backup();
    const size_t pos = peek().pos;
    Stmt* s = newStmt(StmtKind::kAction, pos);
    s->pipe = TRY(pipeline("command", ItemType::kRightDelim));
    return Parsed{s};
}

// Parses the header, the body and an optional else part through the closing {{end}}. context is
// more than message text: declarations() compares it with "range" to allow two variables.
Result<Parsed> Parser::control(StmtKind kind, std::string_view context) {
    const size_t varsBefore = vars_.size();
    TRY(enterNesting());
    const Pipe* pipe = TRY(pipeline(context, ItemType::kRightDelim));
    // Raised only after the header and lowered before the else part, so a {{break}} in the else of
    // a range is refused unless another range encloses it.
    if (kind == StmtKind::kRange) ++rangeDepth_;
    List* body = nullptr;
    Parsed closing = TRY(itemList(&body));
    if (kind == StmtKind::kRange) --rangeDepth_;
    List* elseBody = nullptr;
    if (closing.marker == Marker::kElse) {
        // {{if a}}x{{else if b}}y{{end}} reads as {{if a}}x{{else}}{{if b}}y{{end}}{{end}},
        // the inner structure taking the one {{end}}.
        const ItemType word = peek().type;
        if ((kind == StmtKind::kIf && word == ItemType::kIf) ||
            (kind == StmtKind::kWith && word == ItemType::kWith)) {
            next();
            elseBody = t_.make<List>();
            // This level stays open during the call, so every link of an else-if chain counts as
            // nesting: an if with two {{else if}} parts reaches three levels.
            const Parsed inner = TRY(control(kind, context));
            elseBody->items.push_back(inner.stmt);
        } else {
            closing = TRY(itemList(&elseBody));
            if (closing.marker != Marker::kEnd) {
                return errorf("expected end; found ", markerText(closing.marker));
            }
        }
    }
    // Done after the else part, so variables declared in the header can be used in both branches
    // but not after the {{end}}.
    vars_.resize(varsBefore);
    leaveNesting();
    Stmt* s = newStmt(kind, pipe->pos);
    s->pipe = pipe;
    s->body = body;
    s->elseBody = elseBody;
    return Parsed{s};
}

Result<Parsed> Parser::loopControl(StmtKind kind, size_t pos, std::string_view word,
                                   std::string_view outside) {
    const Item token = nextNonSpace();
    if (token.type != ItemType::kRightDelim) return unexpected(token, word);
    if (rangeDepth_ == 0) return errorf(outside);
    return Parsed{newStmt(kind, pos)};
}

Result<std::string_view> Parser::templateName(const Item& token, std::string_view context) {
    if (token.type != ItemType::kString && token.type != ItemType::kRawString) {
        return unexpected(token, context);
    }
    // Unquoting yields a temporary string, so the name is copied into the arena before the view is
    // returned.
    Result<std::string> name = unquoteText(token.val);
    if (!name) return errorf(name.error().message);
    return t_.keep(*name);
}

Result<Parsed> Parser::templateControl() {
    constexpr std::string_view kContext = "template clause";
    const Item token = nextNonSpace();
    Stmt* s = newStmt(StmtKind::kTemplate, token.pos);
    s->text = TRY(templateName(token, kContext));
    // The argument is optional: with the delimiter straight after the name, pipe stays null.
    if (nextNonSpace().type != ItemType::kRightDelim) {
        backup();
        // Variables it declares stay visible after it, like those of an action.
        s->pipe = TRY(pipeline(kContext, ItemType::kRightDelim));
    }
    return Parsed{s};
}

// A block is a definition and a call in one: the body is filed under the name, and the statement
// returned is a kTemplate that refers to it. Unlike in a template clause the pipeline is required,
// since pipeline() refuses an empty one.
Result<Parsed> Parser::blockControl() {
    constexpr std::string_view kContext = "block clause";
    const Item token = nextNonSpace();
    Stmt* s = newStmt(StmtKind::kTemplate, token.pos);
    s->text = TRY(templateName(token, kContext));
    s->pipe = TRY(pipeline(kContext, ItemType::kRightDelim));
    // token_[0] is now the delimiter that closed the header. It is copied because parsing the body
    // overwrites the buffer.
    const Item header = token_[0];
    // Entered only after the pipeline, so the argument can use the variables around the block
    // while the body starts with $ alone.
    Scope saved = enterTree();
    TRY(enterNesting());
    List* root = nullptr;
    const Parsed end = TRY(itemList(&root));
    leaveNesting();
    if (end.marker != Marker::kEnd) {
        // Reported at the line where the block began.
        return errorAt(header, "unexpected ", markerText(end.marker), " in block clause");
    }
    TRY(add(s->text, root));
    leaveTree(std::move(saved));
    return Parsed{s};
}

// Reads commands up to and including end, which is the right delimiter for an action and the right
// parenthesis inside brackets. command() swallows the | after it but leaves the closing item, so
// this loop alone decides where the pipeline stops.
Result<const Pipe*> Parser::pipeline(std::string_view context, ItemType end) {
    Pipe* pipe = t_.make<Pipe>();
    pipe->pos = peekNonSpace().pos;
    TRY(declarations(pipe, context));
    for (;;) {
        const Item token = nextNonSpace();
        if (token.type == end) {
            TRY(checkPipeline(*pipe, context));
            return pipe;
        }
        if (!startsCommand(token.type)) return unexpected(token, context);
        backup();
        pipe->cmds.push_back(TRY(command()));
    }
}

// The declarations that may begin a pipeline: "$x :=", "$x =", and in a range "$i, $e :=".
Status Parser::declarations(Pipe* pipe, std::string_view context) {
    for (;;) {
        const Item v = peekNonSpace();
        if (v.type != ItemType::kVariable) break;
        next();
        // "$x foo" needs three items of look-ahead to tell from "$x := foo".
        const Item afterVariable = peek();
        // Equal to afterVariable when no space followed the variable; otherwise the first item
        // beyond the space.
        const Item following = peekNonSpace();
        if (following.type == ItemType::kAssign || following.type == ItemType::kDeclare) {
            pipe->isAssign = following.type == ItemType::kAssign;
            nextNonSpace();
            if (pipe->isAssign && !declared(v.val)) {
                return errorQuoted("undefined variable ", v.val);
            }
            pipe->decls.push_back(v.val);
            vars_.push_back(v.val);
        } else if (following.type == ItemType::kChar && following.val == ",") {
            nextNonSpace();
            pipe->decls.push_back(v.val);
            vars_.push_back(v.val);
            // The name was just added, so a size of 1 means this comma follows the first variable:
            // "$i, $e :=" passes, while a comma after $e makes the size 2 and is refused. Outside
            // a range the first comma is already too many.
            if (context == "range" && pipe->decls.size() < 2) {
                const ItemType t = peekNonSpace().type;
                if (t == ItemType::kVariable || t == ItemType::kRightDelim ||
                    t == ItemType::kRightParen) {
                    continue;
                }
                return errorf("range can only initialize variables");
            }
            return errorf("too many declarations in ", context);
        } else if (afterVariable.type == ItemType::kSpace) {
            // No declaration after all: the items go back as they came. The space must go back
            // too, because it separates the arguments: "$x .A" is two of them and "$x.A" is one.
            backup3(v, afterVariable);
        } else {
            backup2(v);
        }
        break;
    }
    return {};
}

Status Parser::checkPipeline(const Pipe& pipe, std::string_view context) const {
    if (pipe.cmds.empty()) return errorf("missing value for ", context);
    // Only the first command may be a constant: later ones receive a value.
    for (size_t i = 1; i < pipe.cmds.size(); ++i) {
        // args[0] exists because command() never returns an empty command.
        switch (pipe.cmds[i]->args[0]->kind) {
            case ExprKind::kBool:
            case ExprKind::kDot:
            case ExprKind::kNil:
            case ExprKind::kNumber:
            case ExprKind::kString:
                return errorf("non executable command in pipeline stage " + std::to_string(i + 1));
            case ExprKind::kField:
            case ExprKind::kVariable:
            case ExprKind::kIdentifier:
            case ExprKind::kPipe:
            case ExprKind::kChain:
                break;
        }
    }
    return {};
}

// Collects operands separated by spaces until a |, a right delimiter or a right parenthesis. Two
// operands without a space between them are an error.
Result<const Command*> Parser::command() {
    Command* cmd = t_.make<Command>();
    cmd->pos = peekNonSpace().pos;
    for (;;) {
        peekNonSpace();
        // operand() gives null when only spaces stood before the closing item, as in "{{.A }}";
        // nothing is added then.
        if (const Expr* e = TRY(operand())) cmd->args.push_back(e);
        const Item token = next();
        if (token.type == ItemType::kSpace) continue;
        if (token.type == ItemType::kRightDelim || token.type == ItemType::kRightParen) {
            backup();
        } else if (token.type != ItemType::kPipe) {
            return unexpected(token, "operand");
        }
        break;
    }
    if (cmd->args.empty()) return errorf("empty command");
    return cmd;
}

Result<const Expr*> Parser::operand() {
    const Expr* node = TRY(term());
    // Uses peek() so that only a field directly after the term is joined to it; after a space it
    // becomes an argument of its own.
    if (node == nullptr || peek().type != ItemType::kField) return node;
    return chain(node);
}

// A term followed by fields.
Result<const Expr*> Parser::chain(const Expr* node) {
    const size_t fieldsStart = peek().pos;
    size_t fieldsEnd = fieldsStart;
    while (peek().type == ItemType::kField) {
        const Item field = next();
        fieldsEnd = field.pos + field.val.size();
    }
    switch (node->kind) {
        case ExprKind::kField:
        case ExprKind::kVariable: {
            // .A.B and $x.A are one reference.
            Expr* merged = t_.make<Expr>();
            *merged = *node;
            // Built from byte offsets rather than by joining strings. In "{{$x.A.B}}" the variable
            // is at 2 and .B at 6 with length 2, so fieldsEnd is 8 and the source is the six bytes
            // "$x.A.B".
            merged->source = t_.text.substr(node->pos, fieldsEnd - node->pos);
            return merged;
        }
        case ExprKind::kBool:
        case ExprKind::kString:
        case ExprKind::kNumber:
        case ExprKind::kNil:
        case ExprKind::kDot:
            return errorQuoted("unexpected . after term ", exprText(*node));
        case ExprKind::kIdentifier:
        case ExprKind::kPipe:
        case ExprKind::kChain: {
            Expr* chain = t_.make<Expr>();
            chain->kind = ExprKind::kChain;
            chain->pos = node->pos;
            // Only the fields: "{{(f).A.B}}" gives pos 2 for the parenthesis, and a source of four
            // bytes from 5, ".A.B".
            chain->source = t_.text.substr(fieldsStart, fieldsEnd - fieldsStart);
            chain->operand = node;
            return chain;
        }
    }
    return node;
}

// Reads one operand without the fields after it. An item that cannot start one is pushed back and
// null returned, which is not an error here: command() decides what that item means.
Result<const Expr*> Parser::term() {
    const Item token = nextNonSpace();
    switch (token.type) {
        case ItemType::kIdentifier: {
            // Functions and variables are looked up while parsing, so an unknown name fails here
            // even in a branch that would never run.
            const std::optional<Builtin> f = findBuiltin(token.val);
            if (!f) return errorQuoted("function ", token.val, " not defined");
            Expr* e = newExpr(ExprKind::kIdentifier, token);
            e->builtin = *f;
            return e;
        }
        case ItemType::kDot:
            return newExpr(ExprKind::kDot, token);
        case ItemType::kNil:
            return newExpr(ExprKind::kNil, token);
        case ItemType::kVariable:
            if (!declared(token.val)) return errorQuoted("undefined variable ", token.val);
            return newExpr(ExprKind::kVariable, token);
        case ItemType::kField:
            return newExpr(ExprKind::kField, token);
        case ItemType::kBool: {
            Expr* e = newExpr(ExprKind::kBool, token);
            e->boolValue = token.val == "true";
            return e;
        }
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kNumber:
        case ItemType::kString:
        case ItemType::kRawString:
            return constant(token);
        case ItemType::kLeftParen: {
            TRY(enterNesting());
            // Records the deepest nesting, not the number of pairs: "((a)) (b)" gives 2.
            t_.maxParenDepth = std::max(t_.maxParenDepth, ++parenDepth_);
            Expr* e = newExpr(ExprKind::kPipe, token);
            e->pipe = TRY(pipeline("parenthesized pipeline", ItemType::kRightParen));
            --parenDepth_;
            leaveNesting();
            return e;
        }
        default:
            backup();
            return nullptr;
    }
}

Result<const Expr*> Parser::constant(const Item& token) {
    if (token.type == ItemType::kString || token.type == ItemType::kRawString) {
        Result<std::string> text = unquoteText(token.val);
        if (!text) return errorf(text.error().message);
        // source keeps the literal as written, quotes included; text gets the unquoted value,
        // copied into the arena because the string it comes from is local.
        Expr* e = newExpr(ExprKind::kString, token);
        e->text = t_.keep(*text);
        return e;
    }
    Result<NumberConstant> n = token.type == ItemType::kCharConstant ? parseCharConstant(token.val)
                                                                     : parseNumber(token.val);
    if (!n) return errorf(n.error().message);
    Expr* e = newExpr(ExprKind::kNumber, token);
    e->number = *n;
    return e;
}

}  // namespace

// t.name and t.text must be set beforehand, as the lexer is built on the text. After an error
// t.trees may already hold the definitions that came before it.
Status parseInto(ParsedTemplate& t) {
    return Parser(t).parse();
}

// An upper bound on the nesting a text can reach, found without parsing: each level opens with a
// parenthesis or an action. "{{if (a)}}b{{end}}" gives 3, though its real depth is 2.
size_t nestingBound(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++n;
        // Overlapping pairs count separately, so "{{{" adds 2; characters inside quoted strings
        // count as well. Both can only make the bound larger.
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '{') ++n;
    }
    return n;
}

}  // namespace shelver::templates
