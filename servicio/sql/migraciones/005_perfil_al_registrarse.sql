-- Every new account gets its profile at once, named from the sign-up's
-- metadata (`data.nombre`), so that it can join a sedeta and be written to
-- before the user ever saves their quib. The panel later upserts the same
-- row with its own choices.
create or replace function privado.crear_perfil() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into public.perfiles (id, nombre)
  values (new.id, nullif(left(btrim(new.raw_user_meta_data ->> 'nombre'), 320), ''))
  on conflict (id) do nothing;
  return new;
end;
$$;
revoke all on function privado.crear_perfil() from public, anon, authenticated;

drop trigger if exists crear_perfil_al_registrarse on auth.users;
create trigger crear_perfil_al_registrarse
  after insert on auth.users
  for each row execute function privado.crear_perfil();
