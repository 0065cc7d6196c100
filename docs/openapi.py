#!/usr/bin/env python3
"""Writes docs/openapi.json, the bridge's OpenAPI document: every route, at
the root and under /registers/{name}, with the schema of each answer it can
give. Each register route is written out twice from one description here,
so that the two forms cannot drift apart. Every object of an answer lists
its fields and allows no others: the contract test fails on a field the
server sends undeclared.

Usage: docs/openapi.py [OUTPUT]     (default: docs/openapi.json beside it)
"""

import json
import os
import sys

MONEY_PATTERN = r"^[0-9]+\.[0-9]{2}$"
MONEY_IN_PATTERN = r"^[0-9]+(\.[0-9]{1,2})?$"


def ref(name):
    return {"$ref": "#/components/schemas/" + name}


def obj(properties, required=(), description=None):
    o = {"type": "object", "additionalProperties": False, "properties": properties}
    if required:
        o["required"] = list(required)
    if description:
        o["description"] = description
    return o


def integer(minimum=0, maximum=None, description=None):
    s = {"type": "integer", "minimum": minimum}
    if maximum is not None:
        s["maximum"] = maximum
    if description:
        s["description"] = description
    return s


def text(description=None, **kw):
    s = {"type": "string", **kw}
    if description:
        s["description"] = description
    return s


def both(*names):
    """The properties of a time field: its text and its seconds."""
    out = {}
    for n in names:
        out[n] = ref("TimeOrNull")
        out[n + "Epoch"] = ref("EpochOrNull")
    return out


FLAGS = ["cardPresent", "registered", "foreignArchive", "shiftOpen", "archiveUsable",
         "archiveClosed", "deviceDataError", "printerSilent", "paperLow", "paperOut"]
DOC_TYPES = ["registration", "shift-close", "receipt", "archive-close", "cash-deposit",
             "cash-withdrawal", "shift-open"]
OPERATIONS = ["sale", "purchase", "saleReturn", "purchaseReturn"]

DEVICE_STATUS = {
    "serial": text("The factory serial number."),
    "flags": text("The status flags in hexadecimal.", pattern="^0x[0-9a-f]{4}$"),
    "flagsSet": {"type": "array", "items": {"type": "string", "enum": FLAGS}},
    "registrationCount": integer(),
    "shiftNumber": integer(),
    "lastDocNumber": integer(),
    **both("lastDocTime"),
    "receiptsInShift": integer(),
    "openDocType": integer(0, 7, "The open document's type; 0 when none is open."),
    "openDoc": text("The open document's kind.", enum=DOC_TYPES),
    "freeCapacity": integer(description="Documents the archive still takes."),
}
DEVICE_REQUIRED = ["serial", "flags", "flagsSet", "registrationCount", "shiftNumber",
                   "lastDocNumber", "lastDocTime", "lastDocTimeEpoch", "receiptsInShift",
                   "openDocType", "freeCapacity"]
SHIFT_STATUS = {
    "shiftOpen": {"type": "boolean"},
    "shiftOpenDocNumber": integer(),
    **both("shiftOpenTime"),
    "lastShiftDocNumber": integer(),
    **both("shiftCloseTime"),
    "cashInDrawer": ref("Money"),
}


def operation_counters(taxes):
    props = {"count": integer(), "total": ref("Money"), "cash": ref("Money"),
             "nonCash": ref("Money")}
    if taxes:
        props["taxSums"] = {"type": "array", "items": ref("Money"), "minItems": 5, "maxItems": 5}
    return obj(props, list(props))


def counters(first, description, taxes=True):
    props = {first: integer(), "deposits": integer(), "depositSum": ref("Money"),
             "withdrawals": integer(), "withdrawalSum": ref("Money"), "receipts": integer()}
    if taxes:
        props["cashInDrawer"] = ref("Money")
    for o in OPERATIONS:
        props[o] = ref("OperationCounters" if taxes else "GrossOperationCounters")
    return obj(props, list(props), description)


def document(extra, extra_required, description):
    """A made document: its close answer."""
    props = {"docNumber": integer(1), "fiscalSign": integer(),
             "dateTime": ref("Time"), "dateTimeEpoch": integer(),
             "shiftNumber": integer(), **extra}
    return obj(props, ["docNumber", "fiscalSign", "dateTime", "dateTimeEpoch", "shiftNumber",
                       *extra_required], description)


def recovered(extra, description):
    """A document whose close answer was lost with a restart of the register."""
    props = {"docNumber": integer(1), "fiscalSign": {"type": "null"},
             "dateTime": ref("TimeOrNull"), "dateTimeEpoch": ref("EpochOrNull"),
             "shiftNumber": integer(), "recovered": {"const": True}, **extra}
    return obj(props, ["docNumber", "fiscalSign", "dateTime", "dateTimeEpoch", "shiftNumber",
                       "recovered", *extra], description)


RECOVERED = ("The close's answer was lost and the register restarted since: the document "
             "is known from the register's status, without its fiscal sign (on the paper "
             "and in the archive).")

SCHEMAS = {
    "Money": text("Money as the register counts it.", pattern=MONEY_PATTERN, examples=["12.50"]),
    "MoneyIn": {
        "description": "Money as a decimal text with at most two decimals, or a whole number "
                       "of units.",
        "oneOf": [text(pattern=MONEY_IN_PATTERN, maxLength=20, examples=["12.50"]),
                  integer(0, 92233720368547758)],
    },
    "Time": text("The register's local time with its offset from UTC.", format="date-time",
                 examples=["2026-12-18T10:00:02+03:00"]),
    "TimeOrNull": {"description": "A local time with its offset; null when there is none.",
                   "oneOf": [ref("Time"), {"type": "null"}]},
    "EpochOrNull": {"description": "Seconds since 1970-01-01 UTC; null when there is none.",
                    "oneOf": [integer(), {"type": "null"}]},
    "Error": obj({
        "name": text("A stable name.", enum=[
            "BAD_REQUEST", "IDEMPOTENCY_KEY_MISSING", "BAD_IDEMPOTENCY_KEY",
            "IDEMPOTENCY_KEY_REUSED", "UNAUTHORIZED", "ORIGIN_NOT_ALLOWED", "HOST_NOT_ALLOWED",
            "NOT_FOUND", "METHOD_NOT_ALLOWED", "REGISTER_NOT_FOUND", "REGISTER_NOT_NAMED",
            "REQUEST_NOT_FOUND", "UNSUPPORTED_MEDIA_TYPE", "BODY_TOO_LARGE", "HEADER_TOO_LARGE",
            "HEADER_TIMEOUT", "BODY_TIMEOUT", "TOO_MANY_CONNECTIONS", "STATE_FAULT", "INTERNAL",
            "LINE_DOWN", "REGISTER_NOT_ANSWERING"]),
        "message": text("What is wrong, naming the field by its path (items[1].price)."),
    }, ["name", "message"]),
    "Refusal": obj({
        "name": text("The answer code's stable name.", examples=["TAX_RATE_NOT_FOUND"]),
        "code": integer(1, 255, "The register's answer code."),
        "text": text(),
        "command": integer(0, 255, "The register command refused."),
        "commandName": text(),
        "at": text("The part of the body the refused command carried (items[2])."),
        "fields": obj({
            "missingTag": integer(description="37: the element the close needs."),
            "missing": text(),
            "lastPrinted": integer(description="Control tape: the last document printed in "
                                               "full."),
            "continueFrom": integer(description="Control tape: the start to print the rest."),
        }),
        "message": text(),
    }, ["name", "code", "text", "command", "commandName", "message"]),
    "ShiftDocument": {"oneOf": [document({}, [], "A shift opened or closed."),
                                recovered({}, RECOVERED)]},
    "CashDocument": {"oneOf": [document({"cashInDrawer": ref("Money")}, ["cashInDrawer"],
                                        "A cash deposit or withdrawal."),
                               recovered({}, RECOVERED)]},
    "Receipt": {"oneOf": [
        document({"receiptNumber": integer(1), "total": ref("Money"), "change": ref("Money")},
                 ["receiptNumber", "total", "change"], "A receipt."),
        recovered({"receiptNumber": integer()}, RECOVERED)]},
    "Item": obj({
        "name": text(minLength=1, maxLength=127),
        "price": ref("MoneyIn"),
        "quantity": {"description": "Default 1.",
                     "oneOf": [text(pattern=r"^[0-9]+(\.[0-9]{1,7})?$"), integer(1)]},
        "unit": text(maxLength=15),
        "tax": integer(1, 5),
        "section": integer(1, 20),
        "discount": integer(1, 20, "A programmed discount."),
        "discountSum": ref("MoneyIn"),
        "code": text(maxLength=127),
        "extraCode": text(maxLength=127),
        "text": text("A line printed under the item.", maxLength=256),
    }, ["name", "price", "tax"]),
    "TextLine": obj({"line": text("A text line printed between items.", maxLength=256)},
                    ["line"]),
    "ReceiptRequest": obj({
        "operation": {"description": "Default sale.", "oneOf": [
            text(enum=["sale", "purchase", "sale-return", "purchase-return"]),
            integer(0, 14)]},
        "cashierName": ref("CashierName"),
        "items": {"type": "array", "minItems": 1,
                  "items": {"oneOf": [ref("Item"), ref("TextLine")]}},
        "payments": obj({"cash": ref("MoneyIn"), "electronic": ref("MoneyIn")},
                        description="Absent or both 0: the total in cash."),
    }, ["items"]),
    "CashierName": text("The name printed on the document in place of the bridge's cashier "
                        "(CP866 characters).", minLength=1, maxLength=255),
    "ShiftRequest": obj({"cashierName": ref("CashierName")}),
    "CashRequest": obj({"amount": ref("MoneyIn"), "cashierName": ref("CashierName")},
                       ["amount"]),
    "ReportRequest": {
        "description": "Each kind takes the fields it names.",
        "oneOf": [
            obj({"kind": text(enum=["x", "x-sections", "since-registration", "gross"])},
                ["kind"]),
            obj({"kind": {"const": "period"},
                 "from": text("First local date (2026-12-18) or time (2026-12-18T10:00:00)."),
                 "to": text("Last local date or time.")}, ["kind", "from", "to"]),
            obj({"kind": {"const": "shift-range"}, "first": integer(1, 65535),
                 "last": integer(1, 65535)}, ["kind", "first", "last"]),
        ]},
    "CopyRequest": obj({"docNumber": integer(1, 4294967295)}, ["docNumber"]),
    "ControlTapeRequest": obj({"start": integer(1, 4294967295, "Continue a tape that stopped: "
                                                "the refusal's fields.continueFrom.")}),
    "PrintTextRequest": obj({
        "lines": {"type": "array", "minItems": 1, "maxItems": 100, "items": {"oneOf": [
            text(maxLength=256),
            obj({"text": text(maxLength=256),
                 "align": text(enum=["left", "center", "right"]),
                 "font": integer(0, 3, "0 and 1 the small font, 2 and 3 the large one."),
                 "bold": {"type": "boolean"}, "doubleSize": {"type": "boolean"},
                 "reverse": {"type": "boolean"}, "lineSpacing": integer(0, 5)}, ["text"])]}},
        "cut": {"type": "boolean", "description": "Cut the paper after the last line."},
    }, ["lines"]),
    "FeedRequest": obj({"lines": integer(1, 255)}, ["lines"]),
    "Empty": obj({}),
    "Printed": obj({"printed": {"const": True}}, ["printed"]),
    "Status": obj({**DEVICE_STATUS, **SHIFT_STATUS},
                  DEVICE_REQUIRED + list(SHIFT_STATUS),
                  "The device status (command 48) with the shift status (command 16)."),
    "DeviceStatus": obj(DEVICE_STATUS, DEVICE_REQUIRED),
    "Identity": obj({"modelCode": integer(), "serial": text(), "name": text(),
                     "version": text(pattern=r"^[0-9]+\.[0-9]+\.[0-9]+$")},
                    ["modelCode", "serial", "name", "version"]),
    "OperationCounters": operation_counters(True),
    "GrossOperationCounters": operation_counters(False),
    "ShiftCounters": counters("shiftNumber", "The shift's counters (command 54)."),
    "RegistrationCounters": counters("shiftsOpened",
                                     "The counters since the registration (command 55)."),
    "GrossCounters": counters("shiftNumber", "The counters of the register's life (command 56).",
                              taxes=False),
    "SectionCounters": obj({"sections": {"type": "array", "items": obj(
        {"section": integer(1, 20), **{o: ref("Money") for o in OPERATIONS}},
        ["section", *OPERATIONS])}}, ["sections"],
        "The shift's sums per section with any (command 57)."),
    "RequestOutcome": obj({
        "key": text(),
        "state": text("pending: the bridge could not settle it yet (the line is down).",
                      enum=["pending", "done"]),
        "started": integer(description="When it was recorded, seconds since 1970-01-01."),
        "finished": integer(),
        "status": integer(200, 599, "The status it was answered with."),
        "answer": {"description": "The answer it was given (a document, or a refusal).",
                   "oneOf": [ref("Receipt"), ref("CashDocument"), ref("ShiftDocument"),
                             ref("Refusal")]},
    }, ["key", "state", "started"]),
    "Health": obj({"status": {"const": "serving"}, "registers": {"type": "array", "items": obj(
        {"name": text(), "line": ref("LineState")}, ["name", "line"])}},
        ["status", "registers"]),
    "LineState": text("As last seen, without asking the register.",
                      enum=["up", "down", "unknown"]),
    "Registers": obj({"registers": {"type": "array", "items": obj({
        "name": text(),
        "line": ref("LineState"),
        "lineError": text(),
        "serial": {"oneOf": [text(), {"type": "null"}]},
        "status": {"description": "The last status read; null before the first.",
                   "oneOf": [ref("DeviceStatus"), {"type": "null"}]},
        "statusRead": ref("Time"),
    }, ["name", "line", "serial", "status"])}}, ["registers"]),
}

# What the routes answer besides their success.
ERRORS = {
    "400": ("BadRequest", "The body or a header is wrong; nothing was sent to the register."),
    "401": ("Unauthorized", "No valid bearer token."),
    "403": ("OriginRefused", "The page's Origin is not on the allow-list."),
    "404": ("NotFound", "No such route, register or recorded request."),
    "408": ("Timeout", "The header or the body came too slowly; the connection is closed."),
    "409": ("Refused", None),
    "413": ("TooLarge", "The body is larger than 1 MiB."),
    "415": ("MediaType", "A POST takes Content-Type: application/json."),
    "421": ("WrongHost", "The Host header does not name this bridge."),
    "422": ("KeyReused", "The key was used for another request (another body or route)."),
    "431": ("HeaderTooLarge", "The header is larger than 16 KiB."),
    "500": ("Fault", "The bridge's own fault (its state file)."),
    "503": ("Unavailable", "The line to the register is down or it did not answer (a document "
                           "request is then unfinished: retry it with the same key), or the "
                           "client holds too many connections."),
}


def responses_component():
    out = {}
    for code, (name, description) in ERRORS.items():
        if code == "409":
            out[name] = {"description": "The register refused; no document was made and none "
                                        "stays open.",
                         "content": {"application/json": {"schema": ref("Refusal")}}}
            continue
        out[name] = {"description": description,
                     "content": {"application/json": {"schema": ref("Error")}}}
    out["Unauthorized"]["headers"] = {"WWW-Authenticate": {"schema": {"const": "Bearer"}}}
    return out


def errors(*codes):
    common = ["400", "401", "403", "404", "408", "413", "421", "431", "500", "503"]
    return {c: {"$ref": "#/components/responses/" + ERRORS[c][0]}
            for c in sorted(set(common) | set(codes))}


def ok(schema, description, status="200", replayable=False, content="application/json"):
    r = {"description": description, "content": {content: {"schema": schema}}}
    if replayable:
        r["headers"] = {"Idempotent-Replayed": {
            "description": "true: the document was made by an earlier request with this key.",
            "schema": {"const": "true"}}}
    return {status: r}


KEY = {"$ref": "#/components/parameters/IdempotencyKey"}
NAME = {"$ref": "#/components/parameters/RegisterName"}


def document_route(op, summary, request, answer, tag="documents"):
    return {"post": {
        "operationId": op, "summary": summary, "tags": [tag], "parameters": [KEY],
        "requestBody": {"required": True, "content": {"application/json": {"schema": ref(request)}}},
        "responses": {**ok(ref(answer), "The document was made.", "201", True),
                      **errors("409", "415", "422")}}}


def get_route(op, summary, answer, codes=("409",), tag="device", description=None):
    o = {"operationId": op, "summary": summary, "tags": [tag],
         "responses": {**ok(ref(answer), "The register's answer."), **errors(*codes)}}
    if description:
        o["description"] = description
    return {"get": o}


def print_route(op, summary, request, description):
    return {"post": {
        "operationId": op, "summary": summary, "description": description, "tags": ["printing"],
        "requestBody": {"required": True, "content": {"application/json": {"schema": ref(request)}}},
        "responses": {**ok(ref("Printed"), "Printed."), **errors("409", "415")}}}


REGISTER_ROUTES = {
    "/status": get_route("getStatus", "Device status", "Status"),
    "/identity": get_route("getIdentity", "Model, serial number and program version", "Identity"),
    "/shifts/open": document_route("openShift", "Open the shift", "ShiftRequest", "ShiftDocument"),
    "/shifts/close": document_route("closeShift", "Close the shift (Z-report)", "ShiftRequest",
                                    "ShiftDocument"),
    "/receipts": document_route("makeReceipt", "Make a receipt", "ReceiptRequest", "Receipt"),
    "/cash/deposits": document_route("depositCash", "Cash deposit", "CashRequest",
                                     "CashDocument"),
    "/cash/withdrawals": document_route("withdrawCash", "Cash withdrawal", "CashRequest",
                                        "CashDocument"),
    "/reports": print_route("printReport", "Print a report", "ReportRequest",
                            "A report (command 177); no document is made."),
    "/copies": print_route("printCopy", "Print a copy", "CopyRequest",
                           "A copy of a stored document (command 178)."),
    "/control-tape": print_route("printControlTape", "Print the control tape", "ControlTapeRequest",
                                 "The shift's receipts and cash documents in brief (command 58)."),
    "/print/text": print_route("printText", "Print text", "PrintTextRequest",
                               "Non-fiscal lines in their styles (command 195)."),
    "/print/feed": print_route("feedPaper", "Feed paper", "FeedRequest",
                               "Feeds the paper by a number of lines (command 196 with the "
                               "printer's feed command)."),
    "/print/cut": print_route("cutPaper", "Feed and cut", "Empty", "Command 197."),
    "/counters/shift": get_route("getShiftCounters", "Shift counters", "ShiftCounters",
                                 tag="counters"),
    "/counters/registration": get_route("getRegistrationCounters", "Counters since registration",
                                        "RegistrationCounters", tag="counters"),
    "/counters/gross": get_route("getGrossCounters", "Gross counters", "GrossCounters",
                                 tag="counters"),
    "/counters/sections": get_route("getSectionCounters", "Section sums", "SectionCounters",
                                    tag="counters"),
    "/requests/{key}": get_route(
        "getRequest", "The outcome of a request", "RequestOutcome", codes=(),
        tag="documents",
        description="What the request made with this Idempotency-Key was answered, settled "
                    "first when it was left unfinished. A recovered document has no fiscal "
                    "sign."),
}
REGISTER_ROUTES["/requests/{key}"]["get"]["parameters"] = [
    {"name": "key", "in": "path", "required": True,
     "description": "The Idempotency-Key, percent-encoded.",
     "schema": {"type": "string", "minLength": 1, "maxLength": 255}}]

BRIDGE_ROUTES = {
    "/health": get_route("getHealth", "Whether the bridge serves", "Health", codes=(),
                         tag="bridge", description="Asks no register."),
    "/registers": get_route("listRegisters", "The registers behind the bridge", "Registers",
                            codes=(), tag="bridge",
                            description="Each one's identity and state as last seen."),
    "/metrics": {"get": {
        "operationId": "getMetrics", "summary": "Prometheus metrics", "tags": ["bridge"],
        "responses": {**ok(text(), "The metrics in the Prometheus text format 0.0.4.",
                           content="text/plain"), **errors()}}},
    "/openapi.json": {"get": {
        "operationId": "getOpenApi", "summary": "This document", "tags": ["bridge"],
        "responses": {**ok({"type": "object"}, "This document."), **errors()}}},
}


def named(operation_id, item):
    """The route of one register of several: /registers/{name}/..."""
    item = json.loads(json.dumps(item))
    for op in item.values():
        op["operationId"] = operation_id(op["operationId"])
        op["parameters"] = [NAME] + op.get("parameters", [])
    return item


def preflight(operation_id, item):
    """The CORS preflight a browser sends before a request of a page; it
    carries no token."""
    header = {"schema": {"type": "string"}}
    item = dict(item)
    item["options"] = {
        "operationId": operation_id + "Preflight", "summary": "CORS preflight",
        "tags": ["bridge"], "security": [{}],
        "parameters": [p for op in item.values() for p in op.get("parameters", [])
                       if p is NAME or p.get("in") == "path"],
        "responses": {
            "204": {"description": "Allowed: the methods, the request headers and the origin "
                                   "(for an origin on the allow-list).",
                    "headers": {h: header for h in (
                        "Allow", "Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                        "Access-Control-Allow-Headers", "Access-Control-Max-Age")}},
            **errors()}}
    return item


def document_text():
    paths = {}
    for path, item in BRIDGE_ROUTES.items():
        paths[path] = preflight(next(iter(item.values()))["operationId"], item)
    for path, item in REGISTER_ROUTES.items():
        paths[path] = preflight(item[next(iter(item))]["operationId"], item)
    for path, item in REGISTER_ROUTES.items():
        one = named(lambda o: o + "OfRegister", item)
        paths["/registers/{name}" + path] = preflight(one[next(iter(one))]["operationId"], one)
    return {
        "openapi": "3.1.0",
        "info": {
            "title": "fiscal-bridge",
            "version": "2.0.0",
            "description": "The fiscal register as an HTTP/JSON service. Every request that "
                           "makes a document carries an Idempotency-Key; a retry with the same "
                           "key gets the first answer and never makes a second document. A "
                           "bridge of one register serves its routes at the root as well as "
                           "under /registers/{name}; one of several only under "
                           "/registers/{name}. See docs/bridge.md.",
            "license": {"name": "Proprietary", "identifier": "LicenseRef-Proprietary"},
        },
        "servers": [{"url": "http://127.0.0.1:8080", "description": "the default --listen"}],
        "security": [{}, {"bearer": []}],
        "tags": [
            {"name": "documents", "description": "Requests that make a fiscal document."},
            {"name": "device", "description": "Status and identity."},
            {"name": "counters", "description": "The register's counters."},
            {"name": "printing", "description": "Reports, copies and text: printed, no "
                                                "document made."},
            {"name": "bridge", "description": "The bridge itself: health, registers, "
                                              "metrics, this document."},
        ],
        "paths": paths,
        "components": {
            "securitySchemes": {"bearer": {
                "type": "http", "scheme": "bearer",
                "description": "Needed when the bridge was started with --token-file."}},
            "parameters": {
                "IdempotencyKey": {
                    "name": "Idempotency-Key", "in": "header", "required": True,
                    "description": "A new key for each document, the same for its retries.",
                    "schema": {"type": "string", "minLength": 1, "maxLength": 255,
                               "pattern": "^[!-~]+$"}},
                "RegisterName": {
                    "name": "name", "in": "path", "required": True,
                    "description": "The register's name (--line NAME=PATH; default for one "
                                   "given without a name).",
                    "schema": {"type": "string", "pattern": "^[a-z0-9][a-z0-9_-]{0,31}$"}},
            },
            "responses": responses_component(),
            "schemas": SCHEMAS,
        },
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "openapi.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(document_text(), f, ensure_ascii=False, indent=2)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
