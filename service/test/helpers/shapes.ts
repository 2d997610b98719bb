/**
 * The service's answers checked against the shared schemas in types/schemas.ts, the ones the page checks
 * what it receives against. Here, records are strict as well: a field the schemas do not declare is an error,
 * so the service sends nothing the shared types do not know.
 */
import {
  array,
  literal,
  object,
  safeParse,
  string,
  type GenericSchema,
  type InferOutput,
  type ObjectEntries,
} from 'valibot';
import * as schemas from '../../../types/schemas.js';

export interface Check<V> {
  (value: unknown, path?: string): void;
  readonly schema: GenericSchema<V>;
}

export class ShapeError extends Error {}

function shown(value: unknown): string {
  const text = JSON.stringify(value);
  return text === undefined ? 'undefined' : text.slice(0, 120);
}

type Node = GenericSchema & {
  entries?: ObjectEntries;
  item?: Node;
  wrapped?: Node;
  options?: readonly Node[];
  getter?: (input: unknown) => Node;
};

// The fields of `value` that `schema` does not declare, at any depth (`value` has passed the schema).
function undeclared(schema: Node, value: unknown, path: string): string[] {
  if (value === null || value === undefined) return [];
  switch (schema.type) {
    case 'object': {
      const record = value as Record<string, unknown>;
      const entries = schema.entries as Record<string, Node>;
      return Object.keys(record).flatMap((key) =>
        entries[key] ? undeclared(entries[key], record[key], `${path}.${key}`) : [`${path}.${key}`],
      );
    }
    case 'array':
      return (value as unknown[]).flatMap((item, i) => undeclared(schema.item!, item, `${path}[${i}]`));
    case 'optional':
    case 'nullable':
      return undeclared(schema.wrapped!, value, path);
    case 'lazy':
      return undeclared(schema.getter!(value), value, path);
    case 'union': {
      // Strict if any option the value passes declares all of it.
      const found = schema
        .options!.filter((option) => safeParse(option, value).success)
        .map((option) => undeclared(option, value, path));
      return found.find((extra) => extra.length === 0) ?? found[0] ?? [];
    }
    default:
      return [];
  }
}

export function shape<S extends GenericSchema>(schema: S): Check<InferOutput<S>> {
  const check = (value: unknown, path = '') => {
    const result = safeParse(schema, value);
    if (!result.success) {
      const issue = result.issues[0];
      const where = (issue.path ?? [])
        .map((step) => (typeof step.key === 'number' ? `[${step.key}]` : `.${String(step.key)}`))
        .join('');
      throw new ShapeError(`${path || 'answer'}${where}: ${issue.message}; got ${shown(issue.input)}`);
    }
    const extra = undeclared(schema as Node, value, path || 'answer');
    if (extra.length > 0) throw new ShapeError(`${extra.join(', ')}: no such field`);
  };
  return Object.assign(check, { schema }) as Check<InferOutput<S>>;
}

type Shapes = typeof schemas;

const checks = Object.fromEntries(
  Object.entries(schemas).map(([name, schema]) => [name, shape(schema as GenericSchema)]),
) as { [K in keyof Shapes]: Check<NonNullable<Shapes[K]['~types']>['output']> };

/** One check per shared schema, and builders for the few answers that have no shared shape. */
export const S = {
  ...checks,
  list: <V>(inner: Check<V>): Check<V[]> => shape(array(inner.schema)),
  record: <E extends ObjectEntries>(entries: E) => shape(object(entries)),
  lit: <L extends string | number | boolean>(value: L) => literal(value),
  str: string(),
};
