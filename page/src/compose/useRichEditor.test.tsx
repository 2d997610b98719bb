import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useRichEditor, type RichEditorOptions } from './useRichEditor';

type Props = Partial<RichEditorOptions> & { onChosen?: (choose: (text: string) => void) => void };

function Editor({ onChosen, ...options }: Props) {
  const editor = useRichEditor({
    mode: 'new',
    rebuildable: true,
    answer: false,
    signature: 'Ada',
    quote: '',
    keptHtml: '',
    onChange: () => {},
    onSend: () => {},
    ...options,
  });
  onChosen?.(editor.chooseSignature);
  return (
    <div
      ref={editor.ref}
      role="textbox"
      className={editor.empty ? 'is-empty' : ''}
      contentEditable
      suppressContentEditableWarning
      onInput={editor.onInput}
      onKeyDown={editor.onKeyDown}
    />
  );
}

function body(): HTMLElement {
  return screen.getByRole('textbox');
}

function type(html: string): void {
  body().innerHTML = html;
  fireEvent.input(body());
}

describe('a body built from its signature', () => {
  it('is written before the first paint and built again with another signature until the user types', () => {
    const onChange = vi.fn();
    const { rerender } = render(<Editor signature="Ada" onChange={onChange} />);
    expect(body().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada');
    rerender(<Editor signature="Ada Lovelace" onChange={onChange} />);
    expect(body().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada Lovelace');
    expect(onChange).not.toHaveBeenCalled();

    type(`<div>Hello</div>${body().innerHTML}`);
    expect(onChange).toHaveBeenCalledTimes(1);
    rerender(<Editor signature="A." onChange={onChange} />);
    expect(body().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada Lovelace');
  });

  it('without a signature starts empty, and says so until something is written', () => {
    render(<Editor signature={null} />);
    expect(body().innerHTML).toBe('');
    expect(body().className).toBe('is-empty');
    type('<div>Hi</div>');
    expect(body().className).toBe('');
  });

  it('of a reply puts the caret at its start, above the quote', () => {
    render(<Editor mode="reply" answer quote="<blockquote>Earlier</blockquote>" />);
    expect(body().querySelector('blockquote')?.textContent).toBe('Earlier');
    const selection = window.getSelection()!;
    expect([selection.anchorNode, selection.anchorOffset]).toEqual([body(), 0]);
  });
});

describe('a kept body (a draft, a restored message)', () => {
  it('is written as it was, and a chosen signature goes into it as a change', () => {
    const onChange = vi.fn();
    let choose: (text: string) => void = () => {};
    render(
      <Editor
        rebuildable={false}
        keptHtml="<div>Kept words</div>"
        onChange={onChange}
        onChosen={(f) => (choose = f)}
      />,
    );
    expect(body().innerHTML).toBe('<div>Kept words</div>');
    choose('A.');
    expect(body().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>A.');
    expect(body().textContent).toContain('Kept words');
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe('keys', () => {
  it('Ctrl+Enter sends; Enter alone and Ctrl+Alt+Enter do not', () => {
    const onSend = vi.fn();
    render(<Editor onSend={onSend} />);
    fireEvent.keyDown(body(), { key: 'Enter' });
    fireEvent.keyDown(body(), { key: 'Enter', ctrlKey: true, altKey: true });
    expect(onSend).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(body(), { key: 'Enter', ctrlKey: true })).toBe(false);
    expect(onSend).toHaveBeenCalledTimes(1);
  });
});
