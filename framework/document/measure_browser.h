// A record browser over the document's measures.
#pragma once

#include "framework/core/browser.h"
#include "framework/document/document_records.h"

namespace tc {

class TCBrowserMeasures : public __TCBrowserNoInciOther {
public:
    const char* ClassName() const override { return "TCBrowserMeasures"; }
    TCMeasure* CreateAnObject() override { return new TCMeasure(FRAMEWORK_VERSION); }
};

}  // namespace tc
