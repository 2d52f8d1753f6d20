#include "templates/template.h"

#include "base/large_stack.h"
#include "templates/executor.h"
#include "templates/parse_tree.h"
#include "templates/parser.h"

namespace shelver::templates {

namespace {

// Recursion this shallow fits the stack of any caller; deeper text is parsed and
// evaluated on a thread of its own with room for the deepest nesting allowed.
constexpr size_t kShallowNesting = 64;
constexpr size_t kDeepStackBytes = size_t{256} << 20;
constexpr std::string_view kDeepStackPurpose = "a deeply nested template";

}  // namespace

Result<Template> parseTemplate(std::string_view name, std::string_view text) {
    auto parsed = std::make_shared<ParsedTemplate>();
    parsed->name = parsed->keep(name);
    parsed->text = parsed->keep(text);
    Status status;
    auto work = [&] { status = parseInto(*parsed); };
    if (nestingBound(text) <= kShallowNesting) {
        work();
    } else {
        TRY(runOnLargeStack(kDeepStackBytes, kDeepStackPurpose, work));
    }
    TRY(status);
    return Template(std::move(parsed));
}

Status executeTemplate(const Template& tmpl, const Value& data, std::string& out) {
    const ParsedTemplate& parsed = tmpl.parsed();
    if (static_cast<size_t>(parsed.maxParenDepth) <= kShallowNesting) {
        return executeParsed(parsed, data, out);
    }
    Status status;
    auto work = [&] { status = executeParsed(parsed, data, out); };
    TRY(runOnLargeStack(kDeepStackBytes, kDeepStackPurpose, work));
    return status;
}

}  // namespace shelver::templates
