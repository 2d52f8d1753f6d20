// Parsing and executing user-written templates.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "templates/value.h"

namespace shelver::templates {

struct ParsedTemplate;  // the parse tree with the templates the text defines

class Template {
  public:
    explicit Template(std::shared_ptr<const ParsedTemplate> parsed) : parsed_(std::move(parsed)) {}
    const ParsedTemplate& parsed() const { return *parsed_; }

  private:
    std::shared_ptr<const ParsedTemplate> parsed_;
};

// Parse errors read "NAME: template: line LINE: description".
Result<Template> parseTemplate(std::string_view name, std::string_view text);

// Appends the output to out. Execution errors read
// "NAME: template: line LINE, column COL: at <ELEMENT>: description",
// with "in template \"SUB\" " before "at" inside a template the text defines.
Status executeTemplate(const Template& tmpl, const Value& data, std::string& out);

}  // namespace shelver::templates
