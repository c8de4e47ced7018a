// SPDX-License-Identifier: MIT
#include "store/xml_document.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

namespace taskrover {
namespace {

void ignore_generic(void *, const char *, ...) {}
void ignore_structured(void *, xmlErrorPtr) {}

// libxml2's global set-up is not safe to run from two threads at once the
// first time; a function-local static runs it exactly once.
void initialise_once() {
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
}

}  // namespace

QuietLibxml::QuietLibxml() {
    initialise_once();
    // These are per-thread in a threaded libxml2, so another thread of the
    // caller keeps its own handlers meanwhile.
    generic_ = xmlGenericError;
    generic_context_ = xmlGenericErrorContext;
    structured_ = xmlStructuredError;
    structured_context_ = xmlStructuredErrorContext;
    indent_tree_output_ = xmlIndentTreeOutput;
    save_no_empty_tags_ = xmlSaveNoEmptyTags;
    tree_indent_string_ = xmlTreeIndentString;
    xmlSetGenericErrorFunc(nullptr, ignore_generic);
    xmlSetStructuredErrorFunc(nullptr, ignore_structured);
    xmlIndentTreeOutput = 1;
    xmlSaveNoEmptyTags = 0;
    xmlTreeIndentString = "  ";
}

QuietLibxml::~QuietLibxml() {
    // Assigned directly: the setters would turn a null handler into
    // libxml2's printing default instead of putting it back.
    xmlGenericError = generic_;
    xmlGenericErrorContext = generic_context_;
    xmlStructuredError = structured_;
    xmlStructuredErrorContext = structured_context_;
    xmlIndentTreeOutput = indent_tree_output_;
    xmlSaveNoEmptyTags = save_no_empty_tags_;
    xmlTreeIndentString = tree_indent_string_;
}

}  // namespace taskrover
