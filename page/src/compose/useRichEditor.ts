// The message body: a contenteditable element the pane renders. A new message, reply or forward
// is built from its signature and quote before the first paint, and built again with another
// signature for as long as the user has not touched it; a draft or a restored message is written
// once, as it was kept. Formatting commands from the toolbar run against the editor's last
// selection, since the toolbar's controls take the focus.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { applySignatureChoice, initialEditorContent, isUntouched } from './composeRules';

export interface RichEditorOptions {
  mode: string;
  /** The body is built from the signature and the quote; otherwise it is `keptHtml`, as it is. */
  rebuildable: boolean;
  /** A reply or forward: the caret goes before the quote. */
  answer: boolean;
  signature: string | null;
  quote: string;
  keptHtml: string;
  /** The user changed the body. */
  onChange(): void;
  /** Ctrl+Enter. */
  onSend(): void;
}

export interface RichEditor {
  ref: RefObject<HTMLDivElement | null>;
  /** Nothing written yet (the placeholder shows). */
  empty: boolean;
  html(): string;
  /** The body as plain text, line breaks kept. */
  text(): string;
  run(command: string, value?: string): void;
  keepSelection(): void;
  /** Typed at the last selection, as if by the user. */
  insertText(text: string): void;
  /** A signature chosen from the list, for a body that is not built again: swapped in place. */
  chooseSignature(text: string): void;
  onInput(): void;
  onKeyDown(event: KeyboardEvent<HTMLDivElement>): void;
  onFocus(): void;
}

export function plainTextOf(editor: HTMLElement | null): string {
  if (!editor) return '';
  // jsdom has no innerText; a browser's keeps the line breaks.
  return typeof editor.innerText === 'string' ? editor.innerText : (editor.textContent ?? '');
}

function caretAtStart(editor: HTMLElement): void {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.setStart(editor, 0);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

function divParagraphs(): void {
  try {
    document.execCommand('defaultParagraphSeparator', false, 'div');
  } catch {
    // Not every document knows the command (tests); Enter then keeps the browser's default.
  }
}

export function useRichEditor({
  mode,
  rebuildable,
  answer,
  signature,
  quote,
  keptHtml,
  onChange,
  onSend,
}: RichEditorOptions): RichEditor {
  const ref = useRef<HTMLDivElement>(null);
  const [empty, setEmpty] = useState(true);
  // What the pane itself wrote last: the body is untouched while it still holds exactly that.
  const baseline = useRef<string | null>(null);
  const savedRange = useRef<Range | null>(null);
  const handlers = useRef({ onChange, onSend });
  handlers.current = { onChange, onSend };

  const noteEmpty = useCallback(() => {
    const editor = ref.current;
    setEmpty(editor ? isUntouched(editor.innerHTML, null) : true);
  }, []);

  const write = useCallback(
    (html: string) => {
      const editor = ref.current;
      if (!editor) return;
      editor.innerHTML = html;
      baseline.current = editor.innerHTML;
      noteEmpty();
    },
    [noteEmpty],
  );

  // New messages, replies and forwards: the first content before the first paint, and later the
  // same content with another signature for as long as the user has not touched it.
  const writtenSignature = useRef<string | null | undefined>(undefined);
  useLayoutEffect(() => {
    if (!rebuildable) return;
    const editor = ref.current;
    if (!editor) return;
    if (writtenSignature.current === undefined) {
      writtenSignature.current = signature;
      write(initialEditorContent(mode, signature, quote));
      if (answer) caretAtStart(editor);
      return;
    }
    if (writtenSignature.current === signature) return;
    writtenSignature.current = signature;
    if (!isUntouched(editor.innerHTML, baseline.current)) return;
    write(initialEditorContent(mode, signature, quote) || '<div><br></div>');
    if (answer && document.activeElement === editor) caretAtStart(editor);
  }, [rebuildable, signature, mode, quote, answer, write]);

  // A draft's content follows its record; a restored message gets back what it held.
  useLayoutEffect(() => {
    if (!rebuildable) write(keptHtml);
  }, [rebuildable, keptHtml, write]);

  // Enter makes a div per line.
  useEffect(() => divParagraphs(), []);

  // The editor's last selection, for commands run from controls that take the focus.
  useEffect(() => {
    const onSelection = () => {
      const editor = ref.current;
      const selection = window.getSelection();
      if (!editor || !selection || selection.rangeCount === 0) return;
      if (editor.contains(selection.anchorNode)) savedRange.current = selection.getRangeAt(0).cloneRange();
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);

  const html = useCallback(() => ref.current?.innerHTML ?? '', []);
  const text = useCallback(() => plainTextOf(ref.current), []);

  const restoreSelection = () => {
    const editor = ref.current;
    if (!editor) return;
    editor.focus();
    const range = savedRange.current;
    const selection = window.getSelection();
    if (range && selection && editor.contains(range.startContainer)) {
      selection.removeAllRanges();
      selection.addRange(range);
    }
  };

  const run = (command: string, value?: string) => {
    restoreSelection();
    document.execCommand(command, false, value);
  };

  const keepSelection = () => {
    const editor = ref.current;
    const selection = window.getSelection();
    if (editor && selection && selection.rangeCount > 0 && editor.contains(selection.anchorNode)) {
      savedRange.current = selection.getRangeAt(0).cloneRange();
    }
  };

  const insertText = (value: string) => {
    restoreSelection();
    document.execCommand('insertText', false, value);
  };

  const chooseSignature = (value: string) => {
    const editor = ref.current;
    // A draft or a restored message is never rebuilt: the choice goes into its body as it is.
    if (editor && (!rebuildable || !isUntouched(editor.innerHTML, baseline.current))) {
      applySignatureChoice(editor, value);
      handlers.current.onChange();
      noteEmpty();
    }
  };

  const onInput = () => {
    handlers.current.onChange();
    noteEmpty();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      handlers.current.onSend();
      return;
    }
    const command = { b: 'bold', i: 'italic', u: 'underline' }[event.key.toLowerCase()];
    if (command && !event.shiftKey) {
      event.preventDefault();
      document.execCommand(command);
    }
  };

  return {
    ref,
    empty,
    html,
    text,
    run,
    keepSelection,
    insertText,
    chooseSignature,
    onInput,
    onKeyDown,
    onFocus: divParagraphs,
  };
}
