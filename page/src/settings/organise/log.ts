// One line per failure the organising tabs do not show (loads, label deletes).
import { describeError } from '../../api/errors';

export function logFailure(text: string, error: unknown): void {
  console.error(`velmora: ${text}: ${describeError(error)}`);
}
