import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { lazyDialog } from './lazyDialog';

function Counter({ open }: { open: boolean }) {
  const [count, setCount] = useState(0);
  return open ? <button onClick={() => setCount(count + 1)}>{`clicked ${count}`}</button> : null;
}

describe('a dialog loaded when first opened', () => {
  it('asks for its code only once opened, then stays mounted with its state across closing', async () => {
    const load = vi.fn(() => Promise.resolve(Counter));
    const Dialog = lazyDialog(load);
    const view = render(<Dialog open={false} />);
    expect(load).not.toHaveBeenCalled();

    view.rerender(<Dialog open />);
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(1);
    act(() => screen.getByRole('button').click());
    view.rerender(<Dialog open={false} />);
    expect(screen.queryByRole('button')).toBeNull();
    view.rerender(<Dialog open />);
    expect(screen.getByRole('button').textContent).toBe('clicked 1');
    expect(load).toHaveBeenCalledTimes(1);
  });
});
