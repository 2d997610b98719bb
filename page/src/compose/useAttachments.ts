// The files going with the message: chosen, dropped onto the pane, or refused by the shell before
// they reached the page. Each file is checked against the deployment's limits as it is added;
// refusals are told by name and the rest is attached.
import { useEffect, useRef, useState, type DragEvent, type RefObject } from 'react';
import { pageEvents } from '../core/pageEvents';
import { attachmentCheck, type Attachable } from './attachmentLimits';

export interface AttachmentsOptions {
  initial: readonly File[];
  /** The list changed. */
  onChange(): void;
  /** Files were refused: one text naming them. */
  onRefused(text: string): void;
}

export interface Attachments {
  files: File[];
  /** The files as they are now, also between renders. */
  current(): File[];
  add(chosen: Attachable[], refusedElsewhere?: Attachable[]): void;
  remove(index: number): void;
  /** Files are dragged over the drop zone. */
  dragging: boolean;
  /** Spread onto the element that takes dropped files. */
  dropZone: {
    ref: RefObject<HTMLElement | null>;
    onDragEnter(event: DragEvent): void;
    onDragOver(event: DragEvent): void;
    onDragLeave(event: DragEvent): void;
    onDrop(event: DragEvent): void;
  };
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

export function useAttachments({ initial, onChange, onRefused }: AttachmentsOptions): Attachments {
  const [files, setFiles] = useState<File[]>(() => [...initial]);
  const [dragging, setDragging] = useState(false);
  const zone = useRef<HTMLElement>(null);
  // Two additions in one turn both count against the room left.
  const latest = useRef(files);
  latest.current = files;
  const handlers = useRef({ onChange, onRefused });
  handlers.current = { onChange, onRefused };

  const add = (chosen: Attachable[], refusedElsewhere: Attachable[] = []) => {
    const { accepted, refusals } = attachmentCheck(latest.current, [...chosen, ...refusedElsewhere]);
    if (refusals.length > 0) handlers.current.onRefused(refusals.join(' '));
    if (accepted.length > 0) {
      handlers.current.onChange();
      const next = [...latest.current, ...accepted];
      latest.current = next;
      setFiles(next);
    }
  };
  const adder = useRef(add);
  adder.current = add;

  const remove = (index: number) => {
    handlers.current.onChange();
    setFiles((list) => list.filter((_, i) => i !== index));
  };

  // Files the shell left out of a drop (too large to hand over) are told like any other refusal.
  useEffect(() => {
    const root = zone.current;
    if (!root) return;
    const onRefusedDrop = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const list = detail !== null && typeof detail === 'object' ? (detail as { files?: unknown }).files : null;
      if (!Array.isArray(list)) return;
      const refused = list
        .filter((f): f is { name: string; size: number } => typeof f?.name === 'string' && typeof f?.size === 'number')
        .map((f) => ({ name: f.name, size: f.size }));
      if (refused.length > 0) adder.current([], refused);
    };
    root.addEventListener(pageEvents.dropRefused, onRefusedDrop);
    return () => root.removeEventListener(pageEvents.dropRefused, onRefusedDrop);
  }, []);

  const onDragOver = (event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    if (!dragging) setDragging(true);
  };

  const onDragLeave = (event: DragEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && zone.current?.contains(next)) return;
    setDragging(false);
  };

  const onDrop = (event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    setDragging(false);
    const dropped = Array.from(event.dataTransfer.files ?? []);
    if (dropped.length > 0) add(dropped);
  };

  return {
    files,
    current: () => latest.current,
    add,
    remove,
    dragging,
    dropZone: { ref: zone, onDragEnter: onDragOver, onDragOver, onDragLeave, onDrop },
  };
}
