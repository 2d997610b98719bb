// The labels applied to the open message, changed optimistically: the chips change at once and the
// service follows. An addition shows a provisional "temp-{id}" entry until the service has answered;
// removing that entry meanwhile is remembered and carried out once the addition lands, so the two
// calls cannot leave the label behind. Every answer is tied to the message it was asked for: a late
// one for a message that is no longer open is dropped.
import type { Label, MessageLabel } from '../../../types/dedi';
import { isAbortError } from '../api/request';
import { Latest } from '../core/latest';

export interface AppliedLabel {
  // The service's id of the link between message and label, or "temp-{label id}" while provisional.
  id: number | string;
  label: Label;
}

export interface LabelApi {
  getMessageLabels(folder: string, uid: number): Promise<MessageLabel[] | null>;
  addMessageLabel(placement: { labelId: number; folder: string; uid: number }): Promise<unknown>;
  removeMessageLabel(id: number): Promise<unknown>;
}

export type LabelLog = (text: string, error?: unknown) => void;

const PROVISIONAL = 'temp-';

export function provisionalId(labelId: number): string {
  return `${PROVISIONAL}${labelId}`;
}

export function isProvisional(entry: AppliedLabel): boolean {
  return typeof entry.id === 'string' && entry.id.startsWith(PROVISIONAL);
}

// The service's answer, with anything that is not an applied label left out.
function entriesOf(answer: MessageLabel[] | null | undefined): AppliedLabel[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (entry): entry is MessageLabel =>
      entry !== null && typeof entry === 'object' && entry.label !== null && typeof entry.label === 'object',
  );
}

function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

interface Target {
  uid: number;
  folder: string;
}

export class LabelState {
  private applied: AppliedLabel[] = [];
  private readonly pendingRemoval = new Set<number>();
  private readonly listeners = new Set<() => void>();
  // A new turn whenever another message is opened; answers apply only within the turn they were asked in.
  private readonly opens = new Latest();
  private target: Target | null = null;

  constructor(
    private readonly api: LabelApi,
    private readonly log: LabelLog,
    // Lets the optimistic change paint before the service is asked.
    private readonly yieldOnce: () => Promise<void> = yieldToEventLoop,
  ) {}

  getApplied = (): readonly AppliedLabel[] => this.applied;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  isApplied(labelId: number): boolean {
    return this.applied.some((entry) => entry.label.id === labelId);
  }

  private show(list: AppliedLabel[]): void {
    this.applied = list;
    for (const listener of [...this.listeners]) listener();
  }

  // Another message is open: forget the previous one's labels and ask for this one's.
  async open(uid: number | null | undefined, folder: string): Promise<void> {
    const sameOpen = this.opens.next();
    this.pendingRemoval.clear();
    const valid = typeof uid === 'number' && Number.isFinite(uid);
    this.target = valid ? { uid, folder } : null;
    this.show([]);
    if (!valid) return;
    try {
      const answer = await this.api.getMessageLabels(folder, uid);
      if (sameOpen()) this.show(entriesOf(answer));
    } catch (error) {
      if (!isAbortError(error)) this.log('Failed to load message labels', error);
      if (sameOpen()) this.show([]);
    }
  }

  // Applies the label when it is not applied, else removes it. onChanged runs after a change the
  // service accepted.
  async toggle(label: Label | null | undefined, onChanged: () => void): Promise<void> {
    const target = this.target;
    if (target === null || !label || typeof label.id !== 'number') return;
    const labelId = label.id;
    const sameOpen = this.opens.now();
    const current = this.applied.find((entry) => entry.label.id === labelId);
    if (current) {
      this.show(this.applied.filter((entry) => entry.label.id !== labelId));
      if (isProvisional(current)) {
        // The addition is still on its way; it removes the label again when it lands.
        this.pendingRemoval.add(labelId);
        return;
      }
      await this.yieldOnce();
      try {
        await this.api.removeMessageLabel(current.id as number);
        onChanged();
      } catch (error) {
        this.log('Label remove failed', error);
        if (sameOpen() && !this.isApplied(labelId)) this.show([...this.applied, current]);
      }
      return;
    }

    this.pendingRemoval.delete(labelId);
    this.show([...this.applied, { id: provisionalId(labelId), label }]);
    await this.yieldOnce();
    let fetched: AppliedLabel[];
    try {
      await this.api.addMessageLabel({ labelId, folder: target.folder, uid: target.uid });
      fetched = entriesOf(await this.api.getMessageLabels(target.folder, target.uid));
    } catch (error) {
      this.log('Label add failed', error);
      if (!sameOpen()) return;
      this.pendingRemoval.delete(labelId);
      this.show(this.applied.filter((entry) => entry.id !== provisionalId(labelId)));
      return;
    }
    if (!sameOpen()) return;
    if (this.pendingRemoval.has(labelId)) {
      this.pendingRemoval.delete(labelId);
      const fresh = fetched.find((entry) => entry.label.id === labelId && !isProvisional(entry));
      let after = fetched;
      if (fresh) {
        try {
          await this.api.removeMessageLabel(fresh.id as number);
          // Should the next read fail, the last one stands, without the entry just removed.
          after = fetched.filter((entry) => entry !== fresh);
        } catch (error) {
          this.log('Label remove failed', error);
        }
      }
      try {
        after = entriesOf(await this.api.getMessageLabels(target.folder, target.uid));
      } catch (error) {
        if (!isAbortError(error)) this.log('Failed to load message labels', error);
      }
      if (!sameOpen()) return;
      this.show(after);
    } else {
      this.show(fetched);
    }
    onChanged();
  }
}
