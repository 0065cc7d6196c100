// Checks answers the bridge gave against its OpenAPI document: each must
// be declared for its route and status, and its body must validate against
// the declared schema, which allows no field it does not name.
//   node validate.mjs OPENAPI.json ANSWERS.json
// ANSWERS: a list of {method, path, status, contentType, body}.
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";

const [openapiPath, answersPath] = process.argv.slice(2);
const doc = JSON.parse(readFileSync(openapiPath, "utf8"));
const answers = JSON.parse(readFileSync(answersPath, "utf8"));
const problems = [];

// The document's schemas under one id, so that its references resolve.
const text = JSON.stringify(doc.components.schemas).replaceAll("#/components/schemas/", "api#/$defs/");
const ajv = new Ajv2020({ strict: true, allErrors: true });
addFormats(ajv);
ajv.addSchema({ $id: "api", $defs: JSON.parse(text) });

// Every object schema must close its fields: otherwise a field the server
// sends undeclared would pass.
function closed(schema, where) {
  if (Array.isArray(schema)) return schema.forEach((s, i) => closed(s, `${where}[${i}]`));
  if (schema === null || typeof schema !== "object") return;
  if (schema.type === "object" && schema.additionalProperties !== false) {
    problems.push(`${where}: an object that allows undeclared fields`);
  }
  for (const [k, v] of Object.entries(schema)) closed(v, `${where}.${k}`);
}
closed(doc.components.schemas, "components.schemas");

function template(path) {
  for (const t of Object.keys(doc.paths)) {
    const pattern = "^" + t.replace(/\{[^}]+\}/g, "[^/]+") + "$";
    if (new RegExp(pattern).test(path)) return t;
  }
  return null;
}

function resolved(response) {
  if (response && response.$ref) {
    return doc.components.responses[response.$ref.split("/").pop()];
  }
  return response;
}

const validators = new Map();
let checked = 0;
for (const a of answers) {
  const where = `${a.method} ${a.path} ${a.status}`;
  const t = template(a.path.split("?")[0]);
  const operation = t && doc.paths[t][a.method.toLowerCase()];
  if (!operation) {
    problems.push(`${where}: no such route in the document`);
    continue;
  }
  const response = resolved(operation.responses[String(a.status)]);
  if (!response) {
    problems.push(`${where}: status not declared for ${a.method} ${t}`);
    continue;
  }
  if (a.status === 204) continue;
  const type = (a.contentType || "").split(";")[0].trim();
  const content = response.content && response.content[type];
  if (!content) {
    problems.push(`${where}: content type ${type} not declared`);
    continue;
  }
  const key = `${t} ${a.method} ${a.status} ${type}`;
  if (!validators.has(key)) {
    const schema = JSON.parse(JSON.stringify(content.schema).replaceAll("#/components/schemas/", "api#/$defs/"));
    validators.set(key, ajv.compile(schema));
  }
  const validate = validators.get(key);
  const body = type === "application/json" ? JSON.parse(a.body) : a.body;
  if (!validate(body)) {
    problems.push(`${where}: ${ajv.errorsText(validate.errors)}\n  ${a.body.slice(0, 400)}`);
  }
  checked += 1;
}
console.log(`${checked} answers validated, ${problems.length} problems`);
for (const p of problems) console.log(p);
process.exit(problems.length === 0 ? 0 : 1);
