// One log line per settings failure, beside what the tab shows. Calls cut short because the tab
// or the account went away are not failures.
import { describeError } from '../api/errors';
import { isAbortError } from '../api/request';

export function logSettingsFailure(what: string, error: unknown): void {
  if (isAbortError(error)) return;
  console.error(`velmora: ${what}: ${describeError(error)}`);
}
