// The destination of the link under the pointer (or with the focus) in a message, at the bottom of
// the body as browsers show it: scheme and host in bold, the rest shortened.
import { linkStatusParts } from './linkHosts';

export function LinkStatus({ url }: { url: string }) {
  const parts = url === '' ? null : linkStatusParts(url);
  return (
    <div className={parts ? 'link-status is-shown' : 'link-status'} role="status" data-testid="link-status">
      {parts ? (
        <span className="link-status__text">
          <strong className="link-status__head">{parts.head}</strong>
          {parts.rest}
        </span>
      ) : null}
    </div>
  );
}
