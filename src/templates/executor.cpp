#include "templates/executor.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "base/quote.h"
#include "templates/functions.h"

namespace shelver::templates {

namespace {

using Args = std::span<const Expr* const>;

// The node that execution is at, named by execution errors.
struct At {
    enum class Kind { kNone, kExpr, kCommand, kPipe, kStmt };
    Kind kind = Kind::kNone;
    const void* node = nullptr;

    // These factories keep kind and node in step. errorf casts node back to the type that kind
    // names, so a mismatched pair would read the wrong type.
    static At of(const Expr& e) { return {Kind::kExpr, &e}; }
    static At of(const Command& c) { return {Kind::kCommand, &c}; }
    static At of(const Pipe& p) { return {Kind::kPipe, &p}; }
    static At of(const Stmt& s) { return {Kind::kStmt, &s}; }
};

// Slots count from 0, so -1 can't clash with one, and the data can serve as dot without a copy in
// the dot store.
constexpr int kDataDot = -1;  // dot is the data itself

// One entry of the explicit stack that statements run on, so that nesting and
// template invocations never deepen the native stack.
struct Activation {
    enum class Kind : uint8_t {
        kList,   // runs the statements of a list
        kCall,   // a list that is the body of an invoked template
        kRange,  // counts the iterations of a range (its dot, the element); the body runs above it
    };
    Kind kind = Kind::kList;
    bool ownsDot = false;  // its dot is the last entry of the dot store
    const List* list = nullptr;
    // The index of the next statement to run. It moves on before the statement runs, so the list
    // resumes after that statement once whatever it pushed has ended.
    size_t next = 0;
    int dot = kDataDot;  // the slot of dot in the dot store
    size_t varMark = 0;  // variables beyond this are dropped when it ends
    // kRange
    const Stmt* range = nullptr;
    // The element that the next iteration gets, from 0 to count - 1; when it equals count the
    // range is over.
    int64_t index = 0;
    int64_t count = 0;
    // kCall: what the invocation replaced
    std::string_view callerName;
    // Restored together with callerName when the call ends, so that the caller sees its own
    // variables again.
    size_t callerVarBase = 0;
};

// Variables stand in order of declaration, and a later one hides an earlier one of the same name.
// The name is only a view, into a literal or the parsed tree, so the tree must outlive the
// execution.
struct Variable {
    std::string_view name;
    Value value;
};

// The bytes that a copy of v is charged for. Only strings count: other kinds weigh 0, including
// records, which a Value holds through a pointer.
uint64_t weight(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return s->size();
    return 0;
}

// Gives lookupField a nil with a lasting address, since it returns a pointer and not a value.
const Value kNilValue{Nil{}};

// Builds the result in place: moving a fresh variant into the result trips a false
// "may be used uninitialized" warning of the compiler.
template <typename T>
Result<Value> valueOf(T&& v) {
    return Result<Value>(std::in_place, std::forward<T>(v));
}

class Executor {
  public:
    Executor(const ParsedTemplate& t, const Value& data, std::string& out)
        : t_(t), data_(data), out_(out) {}

    Status run(const List& root);

  private:
    // Messages are built out of line, so that the frames of the recursive evaluation
    // stay small: the nesting allowed must fit the stack even with sanitizers.
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> errorf(std::string_view a,
                                                               std::string_view b = {},
                                                               std::string_view c = {},
                                                               std::string_view d = {}) const;
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> rangeError(const Value& v,
                                                                   bool tooManyVariables) const;
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> notAFunctionError(const Expr& e) const;
    [[gnu::noinline, gnu::cold]] std::unexpected<Error> missingFieldError(
        std::string_view name, const Value& receiver) const;
    Status spend(uint64_t work);
    Result<Value> copyOf(const Value& v);

    // The reference holds only until the dot store grows or shrinks. That is why activations keep
    // the slot number and statements look the value up afresh.
    const Value& dotValue(int slot) const { return slot == kDataDot ? data_ : dots_[slot]; }
    Status runStmt(const Stmt& s, int dot);
    Status stepRange();
    void pushList(Activation::Kind kind, const List* list, int dot, size_t varMark);
    void pushListOwningDot(const List* list, Value dot, size_t varMark);
    void popActivation();
    Status callTemplate(const Stmt& s, int dot);
    Status print(const Stmt& s, const Value& v);

    Result<Value> evalPipeline(const Value& dot, const Pipe* pipe);
    Result<Value> evalCommand(const Value& dot, const Command& cmd, std::optional<Value> final);
    Result<Value> evalArg(const Value& dot, const Expr& e);
    Result<Value> evalVariable(const Value& dot, const Expr& e, Args args, bool hasFinal);
    Result<Value> evalChain(const Value& dot, const Expr& e, Args args, bool hasFinal);
    Result<Value> evalFieldChain(const Value* receiver, std::string_view fields, Args args,
                                 bool hasFinal);
    Result<const Value*> lookupField(std::string_view name, bool hasArgs, const Value* receiver);
    Result<Value> evalFunction(const Value& dot, const Expr& ident, At callSite, Args args,
                               std::optional<Value> final);
    Result<Value> numberValue(const Expr& e);
    Status notAFunction(Args args, bool hasFinal);
    [[gnu::noinline]] Status declare(const Pipe& pipe, const Value& value);
    [[gnu::noinline]] Result<Value> evalAndOr(const Value& dot, Builtin f, Args params,
                                              std::optional<Value> final);
    [[gnu::noinline]] Result<Value> call(Builtin f, size_t base, const Expr& ident, At callSite);

    Result<const Value*> variable(std::string_view name);
    Status assign(std::string_view name, const Value& v);

    const ParsedTemplate& t_;
    const Value& data_;
    std::string& out_;
    // Evaluating a nested node moves this, so code that can still fail afterwards sets it again to
    // the node it means to blame.
    At at_;
    std::string_view name_;  // the template executing now
    std::vector<Variable> vars_;
    size_t varBase_ = 0;  // the first variable of the template executing now
    std::vector<Activation> stack_;
    std::vector<Value> dots_;      // dots that activations own, in stack order
    std::vector<Value> argStack_;  // arguments of the function calls in progress
    // Counts the invocations in progress; it is 0 while only the root template runs.
    int depth_ = 0;
    // Only grows: ending a loop or a call gives nothing back, so the limit holds for the execution
    // as a whole.
    uint64_t work_ = 0;
};

std::unexpected<Error> Executor::rangeError(const Value& v, bool tooManyVariables) const {
    if (tooManyVariables)
        return errorf("can't use ", defaultText(v), " to iterate over more than one variable");
    return errorf("range can't iterate over ", defaultText(v));
}

std::unexpected<Error> Executor::notAFunctionError(const Expr& e) const {
    return errorf("can't give argument to non-function ", exprText(e));
}

// A record lists the fields it has, so a misspelt name can be put right at once.
std::unexpected<Error> Executor::missingFieldError(std::string_view name,
                                                   const Value& receiver) const {
    const auto* record = std::get_if<RecordPtr>(&receiver);
    if (record == nullptr)
        return errorf("can't evaluate field ", name, " in type ", typeName(receiver));
    std::string fields;
    for (const Field& field : (*record)->fields) {
        fields.append(fields.empty() ? "" : ", ").append(field.name);
    }
    return errorf("can't evaluate field ", name, " (fields: " + fields, ")");
}

std::unexpected<Error> Executor::errorf(std::string_view a, std::string_view b, std::string_view c,
                                        std::string_view d) const {
    std::string message(t_.name);
    message.append(": template: ");
    if (at_.kind == At::Kind::kNone) {
        message.append(a).append(b).append(c).append(d);
        return fail(oneLine(std::move(message)));
    }
    size_t pos = 0;
    std::string element;
    switch (at_.kind) {
        case At::Kind::kNone:
            break;
        case At::Kind::kExpr: {
            const auto& e = *static_cast<const Expr*>(at_.node);
            pos = e.pos;
            element = exprText(e);
            break;
        }
        case At::Kind::kCommand: {
            const auto& c = *static_cast<const Command*>(at_.node);
            pos = c.pos;
            element = commandText(c);
            break;
        }
        case At::Kind::kPipe: {
            const auto& p = *static_cast<const Pipe*>(at_.node);
            pos = p.pos;
            element = pipeText(p);
            break;
        }
        case At::Kind::kStmt: {
            const auto& s = *static_cast<const Stmt*>(at_.node);
            pos = s.pos;
            element = stmtText(s);
            break;
        }
    }
    const LineColumn lc = lineColumn(t_.text, pos);
    message.append("line ").append(std::to_string(lc.line));
    message.append(", column ").append(std::to_string(lc.column)).append(": ");
    // The template the text defines by itself is the one the message already names.
    if (name_ != t_.name) {
        message.append("in template ");
        appendQuoted(message, name_);
        message.push_back(' ');
    }
    message.append("at <").append(element).append(">: ");
    message.append(a).append(b).append(c).append(d);
    return fail(oneLine(std::move(message)));
}

// Fails once the total passes the limit; reaching it exactly is still allowed. With steps of 64
// and no bytes copied, 2^26 / 64 = 1048576 steps fit and the next one fails. The sum can't wrap,
// because the first total over the limit ends the execution.
Status Executor::spend(uint64_t work) {
    work_ += work;
    if (work_ > kMaxExecutionWork) {
        return errorf("exceeded maximum execution work (", std::to_string(kMaxExecutionWork), ")");
    }
    return {};
}

Result<Value> Executor::copyOf(const Value& v) {
    // Charged before the copy is made, so a string that would pass the limit is refused before its
    // memory is taken.
    TRY(spend(weight(v)));
    return v;
}

// Loops until the stack is empty. A range on top is stepped, a finished list is popped, and
// otherwise one statement of the top list runs. A statement that opens a body only pushes it, and
// the body then runs in later turns of this loop.
Status Executor::run(const List& root) {
    name_ = t_.name;
    vars_.push_back({"$", data_});
    pushList(Activation::Kind::kList, &root, kDataDot, 0);
    while (!stack_.empty()) {
        Activation& a = stack_.back();
        if (a.kind == Activation::Kind::kRange) {
            TRY(stepRange());
            continue;
        }
        if (a.next == a.list->items.size()) {
            popActivation();
            continue;
        }
        const Stmt& s = *a.list->items[a.next++];
        const int dot = a.dot;  // a may move when runStmt pushes
        // Set before the charge, so that running out of work is reported at this statement.
        at_ = At::of(s);
        TRY(spend(kStepWork));
        TRY(runStmt(s, dot));
    }
    return {};
}

void Executor::pushList(Activation::Kind kind, const List* list, int dot, size_t varMark) {
    Activation a;
    a.kind = kind;
    a.list = list;
    a.dot = dot;
    a.varMark = varMark;
    stack_.push_back(a);
}

// The dot goes in first, because its slot is the last index of the store. ownsDot makes
// popActivation remove it again, so each push here is matched by one removal.
void Executor::pushListOwningDot(const List* list, Value dot, size_t varMark) {
    dots_.push_back(std::move(dot));
    pushList(Activation::Kind::kList, list, static_cast<int>(dots_.size() - 1), varMark);
    stack_.back().ownsDot = true;
}

// Undoes what the top activation set up. It must be the top one: those above have already removed
// their dots, so the last dot in the store is its own. a refers into the stack, so the entry
// itself goes last.
void Executor::popActivation() {
    const Activation& a = stack_.back();
    vars_.resize(a.varMark);
    if (a.ownsDot) dots_.pop_back();
    if (a.kind == Activation::Kind::kCall) {
        name_ = a.callerName;
        varBase_ = a.callerVarBase;
        --depth_;
    }
    stack_.pop_back();
}

// dot is not used after the push that ends a case: a push may move the dot store.
Status Executor::runStmt(const Stmt& s, int dotSlot) {
    // Stays valid while a pipeline is evaluated, since evaluation adds variables and arguments but
    // no dots.
    const Value& dot = dotValue(dotSlot);
    switch (s.kind) {
        case StmtKind::kText:
            // Charged before the append, as the size is known beforehand.
            TRY(spend(s.text.size()));
            out_.append(s.text);
            return {};
        case StmtKind::kAction: {
            // Declared variables stay until the end of the enclosing structure.
            const Value v = TRY(evalPipeline(dot, s.pipe));
            // A pipeline that declares or assigns variables prints nothing.
            if (s.pipe->decls.empty()) TRY(print(s, v));
            return {};
        }
        case StmtKind::kIf:
        case StmtKind::kWith: {
            // Taken before the pipeline runs, so a variable declared in the condition lies above
            // the mark: both branches see it, and it goes when the chosen branch ends.
            const size_t mark = vars_.size();
            Value v = TRY(evalPipeline(dot, s.pipe));
            if (isTrue(v)) {
                if (s.kind == StmtKind::kWith) {
                    // Only a with that succeeds changes dot. Its else branch, like both branches
                    // of an if, keeps the dot of the enclosing list.
                    pushListOwningDot(s.body, std::move(v), mark);
                } else {
                    pushList(Activation::Kind::kList, s.body, dotSlot, mark);
                }
            } else if (s.elseBody != nullptr) {
                pushList(Activation::Kind::kList, s.elseBody, dotSlot, mark);
            } else {
                // No list was pushed whose end would drop the condition's variables, so they are
                // dropped here.
                vars_.resize(mark);
            }
            return {};
        }
        case StmtKind::kRange: {
            const size_t mark = vars_.size();
            const Value v = TRY(evalPipeline(dot, s.pipe));
            int64_t count = 0;
            if (const auto* n = std::get_if<int64_t>(&v)) {
                // An integer yields one value per iteration, so a second variable would have
                // nothing to take.
                if (s.pipe->decls.size() > 1) {
                    return rangeError(v, true);
                }
                count = *n;
            } else if (!std::holds_alternative<Nil>(v)) {
                return rangeError(v, false);
            }
            // Zero, a negative number and nil all count as no iterations and lead to the else
            // branch.
            if (count > 0) {
                Activation a;
                a.kind = Activation::Kind::kRange;
                a.range = &s;
                a.count = count;
                a.varMark = mark;
                // One slot holds the element for every iteration's body.
                dots_.emplace_back();
                a.ownsDot = true;
                a.dot = static_cast<int>(dots_.size() - 1);
                stack_.push_back(a);
            } else if (s.elseBody != nullptr) {
                pushList(Activation::Kind::kList, s.elseBody, dotSlot, mark);
            } else {
                vars_.resize(mark);
            }
            return {};
        }
        case StmtKind::kTemplate:
            return callTemplate(s, dotSlot);
        case StmtKind::kBreak:
        case StmtKind::kContinue:
            // The parser admits these only inside a range of the same template.
            while (stack_.back().kind != Activation::Kind::kRange) popActivation();
            // For continue the range stays on top, and run steps it to the next element. A break
            // in an if inside the body pops the if's list, then the body, then the range here,
            // each restoring its variables and dots.
            if (s.kind == StmtKind::kBreak) popActivation();
            return {};
    }
    return {};
}

// Starts the next iteration or ends the range. For a count of 3 the bodies run with 0, 1 and 2,
// and the fourth step finds index 3 equal to count and pops the range.
Status Executor::stepRange() {
    Activation& r = stack_.back();
    if (r.index == r.count) {
        popActivation();
        return {};
    }
    TRY(spend(kStepWork));
    Value& element = dots_[r.dot];
    // The index moves on before the body runs, so a body cut short by continue can't repeat its
    // element.
    element = r.index++;
    const Pipe& pipe = *r.range->pipe;
    const int dot = r.dot;
    const List* body = r.range->body;
    if (!pipe.decls.empty()) {
        // The variable takes the element, as the pipeline left it on top of the stack.
        if (pipe.isAssign) {
            // An assigned variable belongs to an outer structure and outlives the loop: after a
            // range over 3 that runs to its end it holds 2, unless the body's last iteration
            // changed it.
            TRY(assign(pipe.decls[0], element));
        } else {
            // Until the first step the variable holds the pipeline's own value: for a range over 3
            // it is 3, and this makes it 0.
            vars_.back().value = element;
        }
    }
    // The mark lies above the loop variable, so the end of a body drops what the body declared but
    // leaves the loop variable on top for the next step. r may be stale after this push, so dot
    // and body were read from it earlier.
    pushList(Activation::Kind::kList, body, dot, vars_.size());
    return {};
}

Status Executor::callTemplate(const Stmt& s, int dotSlot) {
    const auto it = t_.trees.find(s.text);
    if (it == t_.trees.end()) return errorf("template ", quoteText(s.text), " not defined");
    // Checked before the pipeline is evaluated. Depth counts calls still open, so templates
    // invoked one after another don't add up.
    if (depth_ == kMaxTemplateDepth) {
        return errorf("exceeded maximum template depth (", std::to_string(kMaxTemplateDepth), ")");
    }
    // Variables the pipeline declares stay with the caller.
    Value newDot = TRY(evalPipeline(dotValue(dotSlot), s.pipe));
    const std::string_view callerName = name_;
    const size_t callerVarBase = varBase_;
    // Read after the pipeline, so variables it declared lie below the mark and survive the call.
    // The same mark becomes varBase_, which hides them from the invoked template.
    const size_t mark = vars_.size();
    pushListOwningDot(it->second, std::move(newDot), mark);
    Activation& a = stack_.back();
    // Turns the plain list just pushed into a call, so that popActivation also restores the
    // caller's name and variable base and lowers the depth.
    a.kind = Activation::Kind::kCall;
    a.callerName = callerName;
    a.callerVarBase = callerVarBase;
    name_ = it->first;
    varBase_ = mark;
    ++depth_;
    // The invoked template sees no variables of its caller; $ is the data throughout.
    vars_.push_back({"$", TRY(copyOf(data_))});
    return {};
}

Status Executor::print(const Stmt& s, const Value& v) {
    // Evaluating the pipeline moved at_ to an inner node; a failure in printing is blamed on the
    // whole action.
    at_ = At::of(s);
    const size_t before = out_.size();
    if (std::holds_alternative<Nil>(v)) {
        out_.append("<no value>");
    } else {
        appendDefault(out_, v);
    }
    // The length of the default text is known only once it is written, so it is charged
    // afterwards.
    return spend(out_.size() - before);
}

// Searches from the newest variable down, so inner declarations hide outer ones, and stops at
// varBase_, where the caller's variables begin. The pointer is good only until a variable is next
// added or dropped.
Result<const Value*> Executor::variable(std::string_view name) {
    for (size_t i = vars_.size(); i > varBase_; --i) {
        if (vars_[i - 1].name == name) return &vars_[i - 1].value;
    }
    // Parsing admits only declared names, but a name declared in one branch of a
    // structure is not set when the other branch runs.
    return errorf("undefined variable: ", name);
}

// Changes the nearest variable of that name, searching as variable does, so an assignment in an
// inner structure reaches the outer variable and lasts beyond that structure.
Status Executor::assign(std::string_view name, const Value& v) {
    for (size_t i = vars_.size(); i > varBase_; --i) {
        if (vars_[i - 1].name == name) {
            vars_[i - 1].value = TRY(copyOf(v));
            return {};
        }
    }
    return errorf("undefined variable: ", name);
}

// Hands each command's value to the next as its final argument: in a | f x, f is called with x and
// then a. A null pipe, as in an invocation without a value, gives nil. Otherwise the pipe needs at
// least one command, since value is read without a check.
Result<Value> Executor::evalPipeline(const Value& dot, const Pipe* pipe) {
    if (pipe == nullptr) return valueOf(Nil{});
    at_ = At::of(*pipe);
    std::optional<Value> value;
    for (const Command* cmd : pipe->cmds) value = TRY(evalCommand(dot, *cmd, std::move(value)));
    if (!pipe->decls.empty()) TRY(declare(*pipe, *value));
    return valueOf(std::move(*value));
}

// Each name gets its own charged copy, because the pipeline's value itself still goes on to the
// statement.
Status Executor::declare(const Pipe& pipe, const Value& value) {
    for (const std::string_view name : pipe.decls) {
        if (pipe.isAssign) {
            TRY(assign(name, value));
        } else {
            vars_.push_back({name, TRY(copyOf(value))});
        }
    }
    return {};
}

Status Executor::notAFunction(Args args, bool hasFinal) {
    // args holds the operand itself at index 0, so only a size above 1 means real arguments. When
    // evalArg is the caller, args may be empty, but then hasFinal is false and args[0] isn't read.
    if (args.size() > 1 || hasFinal) {
        return notAFunctionError(*args[0]);
    }
    return {};
}

Result<Value> Executor::evalCommand(const Value& dot, const Command& cmd,
                                    std::optional<Value> final) {
    TRY(spend(kStepWork));
    // A command must have at least one element; the first decides how the rest are used.
    const Expr& first = *cmd.args[0];
    const Args args{cmd.args.data(), cmd.args.size()};
    const bool hasFinal = final.has_value();
    switch (first.kind) {
        case ExprKind::kField:
            at_ = At::of(first);
            return evalFieldChain(&dot, first.source, args, hasFinal);
        case ExprKind::kChain:
            return evalChain(dot, first, args, hasFinal);
        case ExprKind::kIdentifier:
            // The whole command is passed as the call site, so a function that fails is reported
            // with its arguments.
            return evalFunction(dot, first, At::of(cmd), args, std::move(final));
        case ExprKind::kPipe:
            TRY(notAFunction(args, hasFinal));
            return evalPipeline(dot, first.pipe);
        case ExprKind::kVariable:
            return evalVariable(dot, first, args, hasFinal);
        case ExprKind::kDot:
        case ExprKind::kNil:
        case ExprKind::kBool:
        case ExprKind::kNumber:
        case ExprKind::kString:
            break;
    }
    at_ = At::of(first);
    TRY(notAFunction(args, hasFinal));
    if (first.kind == ExprKind::kNil) return errorf("nil is not a command");
    return evalArg(dot, first);
}

Result<Value> Executor::evalArg(const Value& dot, const Expr& e) {
    TRY(spend(kStepWork));
    at_ = At::of(e);
    switch (e.kind) {
        case ExprKind::kDot:
            return copyOf(dot);
        case ExprKind::kNil:
            return valueOf(Nil{});
        case ExprKind::kBool:
            return valueOf(e.boolValue);
        case ExprKind::kNumber:
            return numberValue(e);
        case ExprKind::kString:
            // Charged before the string is built, in addition to the step charged above.
            TRY(spend(e.text.size()));
            return valueOf(std::string(e.text));
        case ExprKind::kField: {
            const Expr* self = &e;
            return evalFieldChain(&dot, e.source, Args{&self, 1}, false);
        }
        case ExprKind::kVariable:
            return evalVariable(dot, e, {}, false);
        case ExprKind::kIdentifier:
            return evalFunction(dot, e, At::of(e), {}, std::nullopt);
        case ExprKind::kPipe:
            return evalPipeline(dot, e.pipe);
        case ExprKind::kChain:
            return evalChain(dot, e, {}, false);
    }
    return valueOf(Nil{});
}

Result<Value> Executor::numberValue(const Expr& e) {
    switch (e.number.kind) {
        case NumberConstant::Kind::kInt:
            return valueOf(e.number.intValue);
        case NumberConstant::Kind::kFloat:
            return valueOf(e.number.floatValue);
        case NumberConstant::Kind::kTooLarge:
            // Raised here and not in parsing, so such a constant in a branch that isn't taken does
            // no harm.
            return errorf(e.source, " overflows int");
    }
    return valueOf(Nil{});
}

Result<Value> Executor::evalVariable(const Value&, const Expr& e, Args args, bool hasFinal) {
    at_ = At::of(e);
    // The source holds the variable and its fields in one piece: $x.A.B splits at index 2 into $x
    // and .A.B. Without a dot the whole source is the name.
    const size_t fieldsAt = e.source.find('.');
    const Value* value = TRY(variable(e.source.substr(0, fieldsAt)));
    if (fieldsAt == std::string_view::npos) {
        TRY(notAFunction(args, hasFinal));
        return copyOf(*value);
    }
    return evalFieldChain(value, e.source.substr(fieldsAt), args, hasFinal);
}

Result<Value> Executor::evalChain(const Value& dot, const Expr& e, Args args, bool hasFinal) {
    at_ = At::of(e);
    // Kept in a local for the length of the call; evalFieldChain returns a copy, so nothing points
    // into it afterwards.
    const Value receiver = TRY(evalArg(dot, *e.operand));
    at_ = At::of(e);
    return evalFieldChain(&receiver, e.source, args, hasFinal);
}

// fields is ".A.B"; only the last field receives the command's arguments.
Result<Value> Executor::evalFieldChain(const Value* receiver, std::string_view fields, Args args,
                                       bool hasFinal) {
    // fields must begin with a dot. For .A.B the first turn strips the dot, finds the next at
    // index 1, looks up A and leaves .B; the second finds no further dot and returns B. Steps in
    // between only follow pointers, so just the last value is copied and charged.
    for (;;) {
        fields.remove_prefix(1);
        const size_t end = fields.find('.');
        const bool last = end == std::string_view::npos;
        const bool hasArgs = last && (args.size() > 1 || hasFinal);
        receiver = TRY(lookupField(fields.substr(0, end), hasArgs, receiver));
        if (last) return copyOf(*receiver);
        fields.remove_prefix(end);
    }
}

Result<const Value*> Executor::lookupField(std::string_view name, bool hasArgs,
                                           const Value* receiver) {
    // Fields of nothing are nothing, as in a template invoked without a value.
    if (std::holds_alternative<Nil>(*receiver)) return &kNilValue;
    if (const auto* record = std::get_if<RecordPtr>(receiver)) {
        if (const Value* v = (*record)->find(name)) {
            if (hasArgs) {
                return errorf(name, " has arguments but cannot be invoked as function");
            }
            return v;
        }
    }
    return missingFieldError(name, *receiver);
}

Result<Value> Executor::evalFunction(const Value& dot, const Expr& ident, At callSite, Args args,
                                     std::optional<Value> final) {
    at_ = At::of(ident);
    const Builtin f = ident.builtin;
    // Drops the function name at index 0. A function used as an argument comes with an empty span,
    // on which subspan(1) would be undefined.
    const Args params = args.empty() ? args : args.subspan(1);
    if (f == Builtin::kAnd || f == Builtin::kOr) return evalAndOr(dot, f, params, std::move(final));
    // Calls in progress share one stack, and base marks where this one's arguments start. For an
    // outer call with a and (g b), a sits at 0, g has base 1 and puts b at 1, then removes it, and
    // g's result is pushed at 1.
    const size_t base = argStack_.size();
    for (const Expr* param : params) {
        Value v = TRY(evalArg(dot, *param));
        argStack_.push_back(std::move(v));
    }
    // The piped value comes after the written arguments.
    if (final) argStack_.push_back(std::move(*final));
    return call(f, base, ident, callSite);
}

// and/or are evaluated here, lazily: the first empty (and) or non-empty (or) value wins.
Result<Value> Executor::evalAndOr(const Value& dot, Builtin f, Args params,
                                  std::optional<Value> final) {
    if (params.empty() && !final) {
        return errorf("wrong number of args for ", builtinName(f), ": want at least 1 got 0");
    }
    Value v;
    for (const Expr* param : params) {
        v = TRY(evalArg(dot, *param));
        // One test serves both functions. For and, a false value gives false == false and returns
        // at once; for or, a true value gives true == true. If none decides, v holds the last
        // value, which is the result.
        if (isTrue(v) == (f == Builtin::kOr)) return v;
    }
    // The piped value was computed before this call, so it can't be skipped as work; it only
    // matters if no written argument decided.
    if (final) v = std::move(*final);
    return v;
}

// Calls f on the arguments from base up on the argument stack.
Result<Value> Executor::call(Builtin f, size_t base, const Expr& ident, At callSite) {
    Result<Value> result =
        callBuiltin(f, std::span<const Value>(argStack_.data() + base, argStack_.size() - base));
    // Done before the result is checked, so the arguments are removed on failure too. The span
    // passed above is dead from here on.
    argStack_.resize(base);
    if (!result) {
        // A call of the wrong shape is the function name's fault; a failing call, the command's.
        at_ = result.error().kind == ErrorKind::kArgCount ? At::of(ident) : callSite;
        // Builds the error anew, so that the function's bare message gains the template's name,
        // position and element.
        return errorf(result.error().message);
    }
    // A function may build a string far longer than its arguments, so its result is charged as
    // well.
    TRY(spend(weight(*result)));
    return result;
}

}  // namespace

namespace {

// Text and plain field actions ({{.A}}, {{.A.B}}), as the usual templates are, written
// straight from the data: no value copied, no stacks set up. False, with out as it may
// be, for anything else and for a lookup that would fail or work that could run over,
// which the executor then does and words. The work counted is what the executor counts.
bool writePlainFields(const List& root, const Value& data, std::string& out) {
    uint64_t work = 0;
    for (const Stmt* s : root.items) {
        work += kStepWork;
        if (s->kind == StmtKind::kText) {
            work += s->text.size();
            if (work > kMaxExecutionWork) return false;
            out.append(s->text);
            continue;
        }
        if (s->kind != StmtKind::kAction || !s->pipe->decls.empty() || s->pipe->cmds.size() != 1 ||
            s->pipe->cmds[0]->args.size() != 1 ||
            s->pipe->cmds[0]->args[0]->kind != ExprKind::kField) {
            return false;
        }
        const Value* v = &data;
        for (std::string_view fields = s->pipe->cmds[0]->args[0]->source; !fields.empty();) {
            fields.remove_prefix(1);
            const size_t end = std::min(fields.find('.'), fields.size());
            if (std::holds_alternative<Nil>(*v)) {
                v = &kNilValue;
            } else {
                const auto* record = std::get_if<RecordPtr>(v);
                if (record == nullptr || *record == nullptr) return false;
                v = (*record)->find(fields.substr(0, end));
                if (v == nullptr) return false;
            }
            fields.remove_prefix(end);
        }
        const size_t before = out.size();
        if (std::holds_alternative<Nil>(*v)) {
            out.append("<no value>");
        } else {
            appendDefault(out, *v);
        }
        work += kStepWork + weight(*v) + (out.size() - before);
        if (work > kMaxExecutionWork) return false;
    }
    return true;
}

}  // namespace

Status executeParsed(const ParsedTemplate& t, const Value& data, std::string& out) {
    const size_t start = out.size();
    if (writePlainFields(*t.trees.at(t.name), data, out)) return {};
    out.resize(start);
    Status s = Executor(t, data, out).run(*t.trees.at(t.name));
    if (!s) out.resize(start);  // the output of a failed execution is not used
    return s;
}

}  // namespace shelver::templates
