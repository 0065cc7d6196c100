// A whole day on the register through the bridge, written against the
// types openapi-typescript makes of docs/openapi.json (./api, made beside
// this file by the contract test): it must type-check under --strict, and
// the lines marked @ts-expect-error must not, so that the types are the
// document's own and not `any`.
import type { components, paths } from "./api";

type Schemas = components["schemas"];
type Body<P extends keyof paths> = paths[P] extends {
  post: { requestBody: { content: { "application/json": infer B } } };
}
  ? B
  : never;
type Made<P extends keyof paths> = paths[P] extends {
  post: { responses: { 201: { content: { "application/json": infer T } } } };
}
  ? T
  : never;
type Read<P extends keyof paths> = paths[P] extends {
  get: { responses: { 200: { content: { "application/json": infer T } } } };
}
  ? T
  : never;
type DocumentPath = "/shifts/open" | "/shifts/close" | "/receipts" | "/cash/deposits" | "/cash/withdrawals";
type PrintPath = "/reports" | "/copies" | "/control-tape" | "/print/text" | "/print/feed" | "/print/cut";

const base = "http://127.0.0.1:8080";
const json = { "Content-Type": "application/json" };

// A document request, retried with its key until it has a final answer.
async function document<P extends DocumentPath>(path: P, body: Body<P>, key: string): Promise<Made<P>> {
  for (;;) {
    try {
      const r = await fetch(base + path, {
        method: "POST",
        headers: { ...json, "Idempotency-Key": key },
        body: JSON.stringify(body),
      });
      if (r.status === 201) return (await r.json()) as Made<P>;
      if (r.status >= 400 && r.status < 500) {
        const refusal = (await r.json()) as Schemas["Refusal"] | Schemas["Error"];
        throw new Error(refusal.message);
      }
    } catch (e) {
      if (e instanceof Error && !(e instanceof TypeError)) throw e;
    }
  }
}

async function print<P extends PrintPath>(path: P, body: Body<P>): Promise<Schemas["Printed"]> {
  const r = await fetch(base + path, { method: "POST", headers: json, body: JSON.stringify(body) });
  return (await r.json()) as Schemas["Printed"];
}

async function read<P extends keyof paths>(path: P): Promise<Read<P>> {
  const r = await fetch(base + path);
  return (await r.json()) as Read<P>;
}

export async function day(): Promise<string> {
  const status = await read("/status");
  const open: boolean = status.shiftOpen;
  const shift = await document("/shifts/open", { cashierName: "Иванова" }, "day-open");
  const sale = await document(
    "/receipts",
    {
      operation: "sale",
      items: [{ name: "ХЛЕБ", price: "12.50", quantity: "2", tax: 1, section: 1 }, { line: "Спасибо" }],
      payments: { cash: "50.00" },
    },
    "day-sale",
  );
  let total = "";
  if (!("recovered" in sale)) {
    total = sale.total;
    const change: string = sale.change;
    const sign: number = sale.fiscalSign;
    total += change + String(sign);
  }
  const deposit = await document("/cash/deposits", { amount: 500 }, "day-deposit");
  const drawer: string = "recovered" in deposit ? "" : deposit.cashInDrawer;
  await document("/cash/withdrawals", { amount: "100.00" }, "day-withdrawal");
  const counters = await read("/counters/shift");
  const sold: string = counters.sale.total;
  const taxes: string[] = counters.sale.taxSums;
  await print("/reports", { kind: "x" });
  await print("/reports", { kind: "period", from: "2026-12-01", to: "2026-12-31" });
  await print("/copies", { docNumber: sale.docNumber });
  await print("/control-tape", {});
  await print("/print/text", { lines: ["Спасибо", { text: "ЖДЁМ ВАС", align: "center", bold: true }], cut: true });
  await print("/print/feed", { lines: 3 });
  const outcome = await read("/requests/{key}");
  const state: "pending" | "done" = outcome.state;
  const health = await read("/health");
  const lines: Schemas["LineState"][] = health.registers.map((r) => r.line);
  const z = await document("/shifts/close", {}, "day-close");
  // @ts-expect-error a price is a text or a whole number, never a boolean
  await document("/receipts", { items: [{ name: "X", price: true, tax: 1 }] }, "wrong");
  // @ts-expect-error a report of kind x takes no shift numbers
  await print("/reports", { kind: "x", first: 1 });
  // @ts-expect-error a receipt's answer has no cash in the drawer
  const nothing: string = "recovered" in sale ? "" : sale.cashInDrawer;
  return [open, shift.docNumber, total, drawer, sold, taxes.length, state, lines, z.shiftNumber, nothing].join();
}
